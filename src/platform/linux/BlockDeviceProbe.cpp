/*
 * Finds a file system's UUID and label from two sources. The device's own superblock is probed
 * through libblkid first; if that yields neither value, the udev database entry for the device
 * number is parsed instead. The two sources are not merged: a probe that finds just a label is
 * returned without a UUID. Failures are not reported as errors, they leave both fields absent.
 */
#include "platform/linux/BlockDeviceProbe.h"

#include "support/PathCodec.h"

#include <QFile>

#include <blkid/blkid.h>
#include <sys/sysmacros.h>

namespace tovrin {

namespace {

// udev writes labels with every unsafe byte as \xNN.
QByteArray decodeUdevEscapes(const QByteArray& value) {
    // For example, My\x20Disk becomes "My Disk": the four escape bytes collapse into one. A
    // sequence that is cut short or whose digits are not hex is copied through unchanged.
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
            bool ok = false;
            const int byte = value.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 3;
                continue;
            }
        }
        out.append(value[i]);
    }
    return out;
}

// Keeps "no value" distinct from an empty string, so that callers need only test whether the
// optional is set.
std::optional<QString> nonEmpty(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    return decodePath(bytes);
}

} // namespace

BlockDeviceProbe::BlockDeviceProbe(QString udevDataDir) : m_udevDataDir(std::move(udevDataDir)) {}

FileSystemIdentity BlockDeviceProbe::identify(const QString& devicePath, dev_t devno,
                                              const QString& fsType) const {
    // The superblock itself when we may read it: udev's copy lags behind a device that was just
    // reused (a loop device attached to another image).
    FileSystemIdentity identity = fromBlkid(devicePath, fsType);
    if (identity.uuid || identity.label)
        return identity;
    return fromUdev(devno);
}

FileSystemIdentity BlockDeviceProbe::fromUdev(dev_t devno) const {
    // Block device 8:1 is looked up as b8:1 in the data directory.
    QFile file(QStringLiteral("%1/b%2:%3").arg(m_udevDataDir).arg(major(devno)).arg(minor(devno)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray uuid, label, labelEncoded;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const auto& line : lines) {
        if (line.startsWith("E:ID_FS_UUID="))
            uuid = line.mid(13);
        else if (line.startsWith("E:ID_FS_LABEL_ENC="))
            labelEncoded = line.mid(18);
        else if (line.startsWith("E:ID_FS_LABEL="))
            label = line.mid(14);
    }
    // The encoded label wins wherever its line stands in the file, since udev replaces unsafe
    // characters in the plain one and the original bytes can be had back only from the encoded
    // form.
    if (!labelEncoded.isEmpty())
        label = decodeUdevEscapes(labelEncoded);
    return {nonEmpty(uuid), nonEmpty(label)};
}

FileSystemIdentity BlockDeviceProbe::fromBlkid(const QString& devicePath, const QString& fsType) {
    FileSystemIdentity identity;
    const QByteArray path = encodePath(devicePath);
    blkid_probe probe = blkid_new_probe_from_filename(path.constData());
    if (!probe)
        return identity;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL | BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
    // The kernel names the type already; trying every other prober only costs reads. Names it
    // does not share with libblkid (fuseblk) fall back to the full probe below.
    const QByteArray type = fsType.toLatin1();
    bool filtered = false;
    // The filter takes only names libblkid knows. Its list must end with a null pointer.
    if (!type.isEmpty() && blkid_known_fstype(type.constData())) {
        char* types[] = {const_cast<char*>(type.constData()), nullptr};
        filtered = blkid_probe_filter_superblocks_type(probe, BLKID_FLTR_ONLYIN, types) == 0;
    }
    int found = blkid_do_safeprobe(probe);
    // Not finding the expected type is no final answer: the filter is lifted and every prober gets
    // a try. Without a filter the first probe was already the full one.
    if (found != 0 && filtered) {
        blkid_probe_reset_superblocks_filter(probe);
        found = blkid_do_safeprobe(probe);
    }
    if (found == 0) {
        const char* value = nullptr;
        size_t length = 0;
        // The value points into memory the probe owns, so it is copied here, before the probe is
        // freed.
        if (blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 && value)
            identity.uuid = nonEmpty(QByteArray(value));
        if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value)
            identity.label = nonEmpty(QByteArray(value));
    }
    blkid_free_probe(probe);
    return identity;
}

} // namespace tovrin
