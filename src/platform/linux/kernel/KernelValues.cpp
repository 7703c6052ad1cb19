/*
 * Bounded reads of kernel text and strict parsing of device numbers, each reporting failure
 * through its return value alone, empty or 0.
 */
#include "platform/linux/kernel/KernelValues.h"

#include <QFile>
#include <QList>

#include <sys/sysmacros.h>

namespace tovrin {

QByteArray readKernelFile(const QString& path, qint64 limit) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(limit);
}

dev_t parseDeviceNumber(const QByteArray& text) {
    const QList<QByteArray> parts = text.trimmed().split(':');
    bool majorOk = false;
    bool minorOk = false;
    const unsigned major = parts.value(0).toUInt(&majorOk);
    const unsigned minor = parts.value(1).toUInt(&minorOk);
    // The size check rejects "8:17:1", whose first two parts parse; "8" fails because its absent
    // second part reads as empty.
    return parts.size() == 2 && majorOk && minorOk ? ::makedev(major, minor) : 0;
}

} // namespace tovrin
