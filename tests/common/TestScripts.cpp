/*
 * Turns a script body into an executable file in the object's temporary folder, aborting the test
 * program if the file cannot be opened.
 */
#include "TestScripts.h"

#include <QFile>

namespace tovrin::test {

TestScripts::TestScripts() = default;

QString TestScripts::write(const QString& name, const QByteArray& body) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write test script %s", qPrintable(path));
    file.write("#!/bin/sh\n" + body + "\n");
    // Linux refuses to execute a file still open for writing, so it is closed before its path is
    // handed out.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return path;
}

} // namespace tovrin::test
