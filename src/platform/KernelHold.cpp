#include "platform/KernelHold.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <utility>

#include <unistd.h>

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

constexpr std::array<std::pair<KernelHold::Kind, const char*>, 5> kKindNames{{
    {KernelHold::Kind::loopDevice, "loop"},
    {KernelHold::Kind::swapFile, "swap"},
    {KernelHold::Kind::stackedDevice, "stacked"},
    {KernelHold::Kind::mountInside, "mount"},
    {KernelHold::Kind::mountOver, "mount-over"},
}};

} // namespace

QString KernelHold::kindName(Kind kind) {
    for (const auto& [k, name] : kKindNames) {
        if (k == kind)
            return QLatin1String(name);
    }
    return {};
}

std::optional<KernelHold::Kind> KernelHold::kindNamed(const QString& name) {
    for (const auto& [k, text] : kKindNames) {
        if (name == QLatin1String(text))
            return k;
    }
    return std::nullopt;
}

KernelHold::Releaser KernelHold::currentReleaser() {
    return ::geteuid() == 0 ? Releaser::root : Releaser::desktopUser;
}

QString KernelHold::releaseCommand(Releaser by, const QStringList& externalVolumes) const {
    const bool root = by == Releaser::root;
    switch (kind) {
    case Kind::loopDevice:
        // Detaching a mounted loop device only marks it to go when unmounted: its mount goes first,
        // and an eject takes the device with it.
        if (!mountedAt.isEmpty())
            return QStringLiteral("tovrin eject ") + shellWord(mountedAt);
        // udisks lets a desktop user delete a loop device, polkit deciding.
        return (root ? QStringLiteral("losetup -d ") : QStringLiteral("udisksctl loop-delete -b ")) +
               shellWord(device);
    case Kind::swapFile:
        // sudo finds swapoff in /usr/sbin through its secure_path; pkexec would look in the
        // user's PATH, which lacks it.
        return (root ? QStringLiteral("swapoff ") : QStringLiteral("sudo swapoff ")) + shellWord(filePath);
    case Kind::stackedDevice:
        return {}; // dmsetup, mdadm, cryptsetup: it depends on what it is
    case Kind::mountInside:
        if (externalVolumes.contains(filePath))
            return QStringLiteral("tovrin eject ") + shellWord(filePath);
        [[fallthrough]];
    case Kind::mountOver: // the path names the topmost mount
        return QStringLiteral("umount ") + shellWord(filePath);
    }
    return {};
}

QString KernelHold::description() const {
    switch (kind) {
    case Kind::loopDevice:
        if (!mountedAt.isEmpty())
            return QCoreApplication::translate("KernelHold", "loop device %1 (backed by %2), mounted at %3")
                .arg(device, filePath, mountedAt);
        return QCoreApplication::translate("KernelHold", "loop device %1 (backed by %2)")
            .arg(device, filePath);
    case Kind::swapFile:
        return QCoreApplication::translate("KernelHold", "swap file %1").arg(filePath);
    case Kind::stackedDevice:
        return QCoreApplication::translate("KernelHold", "device %1, stacked on its device").arg(device);
    case Kind::mountInside:
        return QCoreApplication::translate("KernelHold", "%1, mounted inside it").arg(filePath);
    case Kind::mountOver:
        if (!ownFolder.isEmpty())
            return QCoreApplication::translate("KernelHold", "its own folder %1, mounted over it at its path")
                .arg(ownFolder);
        return QCoreApplication::translate("KernelHold", "%1 file system %2, mounted over it at its path")
            .arg(fileSystem, device);
    }
    return {};
}

} // namespace tovrin
