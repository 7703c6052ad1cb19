/*
 * Gathers what the kernel itself holds on a mounted file system, as opposed to what processes
 * hold. Loop backing files and swap entries are first read into one list that covers the whole
 * system; the search then keeps those whose path lies under the mount's target. To these it adds
 * the devices stacked on the mount's device and the mounts below its target. A source that cannot
 * be read adds nothing and reports no error, so an empty result does not prove that nothing holds
 * the volume.
 */
#include "platform/linux/KernelHolds.h"

#include "support/PathCodec.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <dirent.h>
#include <sys/sysmacros.h>

namespace tovrin {

namespace {

// A file that cannot be opened gives the same empty result as an empty one; anything past 64 KiB
// is cut off.
QByteArray readSmall(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(qint64{64} * 1024);
}

// The added slash keeps /mnt/ab from counting as inside /mnt/a. The root already ends in one, and
// the mount path itself is not inside.
bool isInside(const QString& path, const QString& mountPath) {
    return path.startsWith(mountPath == QLatin1String("/") ? mountPath : mountPath + QLatin1Char('/'));
}

} // namespace

QString unescapeOctal(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte (\377 is 255). A backslash
        // without three such digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out.append(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.append(field[i]);
    }
    // Decoded only once all bytes are joined, since a multibyte character may span several
    // escapes.
    return decodePath(out);
}

KernelFileHolds KernelFileHolds::read(const QString& sysRoot, const QString& procRoot) {
    using Kind = KernelHold::Kind;
    KernelFileHolds held;
    // Loop devices: the kernel prints the backing file's path as this namespace sees it, then a
    // newline; " (deleted)" after one that was removed. Listed without a stat of each entry.
    const QString blockDir = sysRoot + QStringLiteral("/block");
    if (DIR* block = ::opendir(encodePath(blockDir).constData())) {
        while (const dirent* entry = ::readdir(block)) {
            if (std::strncmp(entry->d_name, "loop", 4) != 0)
                continue;
            const QString loop = decodePath(entry->d_name);
            QByteArray backing =
                readSmall(blockDir + QLatin1Char('/') + loop + QStringLiteral("/loop/backing_file"));
            // Only the kernel's own newline goes; a file name may end in one too.
            if (backing.endsWith('\n'))
                backing.chop(1);
            if (!backing.isEmpty())
                held.files.append({Kind::loopDevice, QStringLiteral("/dev/") + loop, decodePath(backing)});
        }
        ::closedir(block);
    }
    // Swap files: "Filename Type Size Used Priority", a header line first.
    const QList<QByteArray> swaps = readSmall(procRoot + QStringLiteral("/swaps")).split('\n');
    for (qsizetype i = 1; i < swaps.size(); ++i) {
        // Cutting at the first tab or space is sound because those within a name are still escaped
        // here.
        const QList<QByteArray> fields = swaps[i].split('\t').first().split(' ');
        if (fields.isEmpty() || fields.first().isEmpty())
            continue;
        held.files.append({Kind::swapFile, {}, unescapeOctal(fields.first())});
    }
    return held;
}

QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const QString& sysRoot, const QString& procRoot) {
    return findKernelHolds(mount, device, table, KernelFileHolds::read(sysRoot, procRoot), sysRoot);
}

QList<KernelHold> findKernelHolds(const MountEntry& mount, dev_t device, const std::vector<MountEntry>& table,
                                  const KernelFileHolds& files, const QString& sysRoot) {
    using Kind = KernelHold::Kind;
    QList<KernelHold> holds;
    const QString& target = mount.target;
    for (const KernelHold& file : files.files) {
        if (isInside(file.filePath, target))
            holds.append(file);
    }

    // Devices built on this one (device-mapper, md).
    const QDir holders(
        QStringLiteral("%1/dev/block/%2:%3/holders").arg(sysRoot).arg(major(device)).arg(minor(device)));
    for (const QString& holder : holders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
        holds.append({Kind::stackedDevice, QStringLiteral("/dev/") + holder, {}});

    for (const MountEntry& other : table) {
        if (other.id != mount.id && isInside(other.target, target))
            holds.append({Kind::mountInside, {}, other.target});
    }
    return holds;
}

} // namespace tovrin
