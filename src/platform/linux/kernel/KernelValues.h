#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace tovrin {

// The small files the kernel writes (sysfs, /proc), to at most `limit` bytes; empty when it cannot
// be read.
QByteArray readKernelFile(const QString& path, qint64 limit = qint64{64} * 1024);

// A device number as the kernel writes it, "major:minor" (surrounding white space allowed); 0 for
// text that is not one.
dev_t parseDeviceNumber(const QByteArray& text);

} // namespace tovrin
