#pragma once

#include <QByteArray>
#include <QString>

namespace tovrin::test {

// Writes `text` to `path`, making the folders above it: fixture trees (sysfs, /proc, records).
bool writeFixture(const QString& path, const QByteArray& text);

} // namespace tovrin::test
