#pragma once

#include <QByteArray>
#include <QString>

namespace tovrin::test {

// A real file system (ext4 unless asked otherwise) in an image file, attached to a loop device and
// mounted at a path given as raw bytes (so that names with spaces, newlines or invalid UTF-8 can be
// tried). Unmounts and detaches its own loop device when it goes.
class LoopVolume {
public:
    // Empty when real volumes can be made here; otherwise why not (for QSKIP).
    static QString unavailableReason();

    LoopVolume(const QString& workDir, const QByteArray& mountPath, const QString& label = {},
               int sizeMiB = 8, const QString& fileSystem = QStringLiteral("ext4"));
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    bool isValid() const { return m_mounted; }
    QString error() const { return m_error; }
    QString device() const { return m_device; }
    QByteArray mountPath() const { return m_mountPath; }
    QString image() const { return m_image; }
    QString uuid() const { return m_uuid; }

    bool mount();
    bool unmount();
    void detach();
    // After something else unmounted and detached it: attach the image again and mount it.
    bool reattach();
    // Whether any loop device still shows this image.
    bool isAttached() const;
    // Forget the mount (something else took it down) so that cleanup does not try again.
    void markUnmounted() { m_mounted = false; }

private:
    QString m_image;
    QString m_device;
    QByteArray m_mountPath;
    QString m_uuid;
    QString m_fileSystem;
    QString m_error;
    bool m_mounted = false;
};

// Skips the running test, saying why, where real loop volumes cannot be made.
#define REQUIRE_REAL_VOLUMES()                                                                               \
    do {                                                                                                     \
        const QString why_ = ::tovrin::test::LoopVolume::unavailableReason();                                \
        if (!why_.isEmpty())                                                                                 \
            QSKIP(qPrintable(QStringLiteral("real loop volumes unavailable: ") + why_));                     \
    } while (0)

// Whether a file system is mounted at `path` now.
bool isMountedAt(const QString& path);

// Runs a command synchronously for test setup; returns its standard output, or a null array on failure.
QByteArray runSetupCommand(const QString& program, const QStringList& arguments, QString* error = nullptr);

} // namespace tovrin::test
