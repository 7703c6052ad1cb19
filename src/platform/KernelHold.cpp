/*
 * Puts a kernel hold into words: a shell command that releases it and a translated description.
 * Both choose by kind and use only the field that kind fills, the device node or the path; a loop
 * device has both, but its command takes the device.
 */
#include "platform/KernelHold.h"

#include <QCoreApplication>

#include <algorithm>

namespace tovrin {

namespace {

// A path as one word of a shell command: quoted whenever it holds anything but the plainest bytes.
QString shellWord(const QString& text) {
    static const QString plain =
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-+,:@%");
    // The empty check is needed because all_of is true for an empty range; an empty word must
    // become '' or the command would lose its argument.
    if (!text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return plain.contains(c); }))
        return text;
    QString quoted = text;
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString KernelHold::releaseCommand() const {
    switch (kind) {
    case Kind::loopDevice:
        return QStringLiteral("losetup -d ") + shellWord(device);
    case Kind::swapFile:
        return QStringLiteral("swapoff ") + shellWord(filePath);
    case Kind::stackedDevice:
        return {}; // dmsetup, mdadm, cryptsetup: it depends on what it is
    case Kind::mountInside:
        return QStringLiteral("umount ") + shellWord(filePath);
    }
    return {};
}

QString KernelHold::description() const {
    switch (kind) {
    case Kind::loopDevice:
        // Both values go in through one arg() call, so a percent sign followed by a digit in the
        // device or path is not taken for a placeholder.
        return QCoreApplication::translate("KernelHold", "loop device %1 (backed by %2)")
            .arg(device, filePath);
    case Kind::swapFile:
        return QCoreApplication::translate("KernelHold", "swap file %1").arg(filePath);
    case Kind::stackedDevice:
        return QCoreApplication::translate("KernelHold", "device %1, stacked on its device").arg(device);
    case Kind::mountInside:
        return QCoreApplication::translate("KernelHold", "%1, mounted inside it").arg(filePath);
    }
    return {};
}

} // namespace tovrin
