#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tovrin::test {

// Executable shell scripts written into a private temporary folder, to stand in for tools.
class TestScripts {
public:
    TestScripts();
    // Writes `body` after a "#!/bin/sh" line and returns the script's absolute path.
    QString write(const QString& name, const QByteArray& body);
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace tovrin::test
