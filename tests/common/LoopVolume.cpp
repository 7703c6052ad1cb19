/*
 * Builds a real file system in an image file and takes it down again. The constructor creates the
 * image, formats it, attaches a loop device and mounts it; each of these needs the one before, and
 * a failure leaves m_mounted false. The outside tools run through runSetupCommand, where a null
 * result means failure. m_mounted and m_device record what the destructor still has to undo.
 */
#include "LoopVolume.h"

#include "platform/linux/mounts/MountTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrin::test {

bool isMountedAt(const QString& path) {
    return MountTable::findTarget(MountTable::read(), path).has_value();
}

QByteArray runSetupCommand(const QString& program, const QStringList& arguments, QString* error) {
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is also false when the program never started; the message then has no error
    // output to show.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (error) {
            *error = QStringLiteral("%1 %2 failed: %3")
                         .arg(program, arguments.join(QLatin1Char(' ')),
                              QString::fromLocal8Bit(process.readAllStandardError()));
        }
        return QByteArray();
    }
    QByteArray out = process.readAllStandardOutput();
    // A command that succeeds without printing must not look like a failure, so its result is made
    // empty but not null.
    return out.isNull() ? QByteArray("") : out;
}

QString LoopVolume::unavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to attach and mount loop devices");
    for (const char* tool : {"losetup", "mkfs.ext4", "blkid"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool),
                                           {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
                .isEmpty())
            return QStringLiteral("%1 is not installed").arg(QLatin1String(tool));
    }
    if (!QFile::exists(QStringLiteral("/dev/loop-control")))
        return QStringLiteral("this kernel offers no loop devices");
    return {};
}

LoopVolume::LoopVolume(const QString& workDir, const QByteArray& mountPath, const QString& label, int sizeMiB,
                       const QString& fileSystem)
    : m_mountPath(mountPath), m_fileSystem(fileSystem) {
    static int counter = 0;
    // The pid and the counter keep images apart: the second volume of process 4321 is
    // volume-4321-2.img.
    m_image = QDir(workDir).filePath(QStringLiteral("volume-%1-%2.img").arg(::getpid()).arg(++counter));
    QFile image(m_image);
    // Widened to qint64 first, as 2048 MiB is already 2^31 bytes, too many for an int.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(qint64(sizeMiB) * 1024 * 1024)) {
        m_error = QStringLiteral("cannot create %1").arg(m_image);
        return;
    }
    image.close();
    // mkfs.btrfs overwrites with -f; the ext tools with -F.
    const bool btrfs = fileSystem == QLatin1String("btrfs");
    QStringList mkfs{QStringLiteral("-q"), btrfs ? QStringLiteral("-f") : QStringLiteral("-F")};
    if (!label.isEmpty())
        mkfs << QStringLiteral("-L") << label;
    mkfs << m_image;
    if (runSetupCommand(QStringLiteral("mkfs.") + fileSystem, mkfs, &m_error).isNull())
        return;
    // Not fatal: if blkid fails, the UUID stays empty and m_error is untouched.
    m_uuid = QString::fromLatin1(
        runSetupCommand(QStringLiteral("blkid"), {QStringLiteral("-s"), QStringLiteral("UUID"),
                                                  QStringLiteral("-o"), QStringLiteral("value"), m_image})
            .trimmed());
    // Prints the device it picked, such as /dev/loop3 and a newline, hence the trimming.
    m_device = QString::fromLatin1(runSetupCommand(QStringLiteral("losetup"),
                                                   {QStringLiteral("-f"), QStringLiteral("--show"), m_image},
                                                   &m_error)
                                       .trimmed());
    if (m_device.isEmpty())
        return;
    ::mkdir(m_mountPath.constData(), 0755);
    mount();
}

bool LoopVolume::mount() {
    if (m_mounted)
        return true;
    if (::mount(m_device.toLatin1().constData(), m_mountPath.constData(), m_fileSystem.toLatin1().constData(),
                0, nullptr) != 0) {
        m_error = QStringLiteral("mount failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_mounted = true;
    return true;
}

bool LoopVolume::unmount() {
    if (!m_mounted)
        return true;
    // Without flags a volume in use stays mounted and the call fails; m_mounted then stays true,
    // so a later try is still made.
    if (::umount2(m_mountPath.constData(), 0) != 0)
        return false;
    m_mounted = false;
    return true;
}

void LoopVolume::detach() {
    if (m_device.isEmpty())
        return;
    // Only ever detach the device that still shows our own image.
    const QByteArray backing =
        runSetupCommand(QStringLiteral("losetup"),
                        {QStringLiteral("-n"), QStringLiteral("-O"), QStringLiteral("BACK-FILE"), m_device})
            .trimmed();
    if (QString::fromLocal8Bit(backing) == m_image)
        runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    // Cleared in either case, so a second detach does nothing.
    m_device.clear();
}

bool LoopVolume::reattach() {
    // Must come first: with m_mounted still true, mount() would return at once without mounting.
    m_mounted = false;
    m_device = QString::fromLatin1(runSetupCommand(QStringLiteral("losetup"),
                                                   {QStringLiteral("-f"), QStringLiteral("--show"), m_image},
                                                   &m_error)
                                       .trimmed());
    return !m_device.isEmpty() && mount();
}

bool LoopVolume::isAttached() const {
    // Lists the devices backed by the image; a failed command also counts as not attached.
    return !runSetupCommand(QStringLiteral("losetup"), {QStringLiteral("-j"), m_image}).trimmed().isEmpty();
}

LoopVolume::~LoopVolume() {
    if (m_mounted && !unmount())
        ::umount2(m_mountPath.constData(), MNT_DETACH); // last resort so the test machine stays usable
    // Comes after the unmount, which frees the device, and before the image behind it is deleted.
    detach();
    ::rmdir(m_mountPath.constData());
    QFile::remove(m_image);
}

} // namespace tovrin::test
