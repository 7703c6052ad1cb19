/*
 * Makes missing folders before opening; a failed mkpath surfaces as a failed open, a short write
 * as false.
 */
#include "FixtureFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tovrin::test {

bool writeFixture(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace tovrin::test
