/*
 * Starts a sway compositor under another user in a temporary runtime folder and waits until it can
 * be used. The constructor does all the work in order: hand over the folder, write the
 * configuration, start the process, poll for its sockets. A failed step leaves a message in
 * m_error and both socket names empty, which is what isValid() tests. The destructor stops the
 * process before the members go, so the folder outlives the compositor.
 */
#include "HeadlessSway.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

namespace tovrin::test {

namespace {

// The copy is shallow: its string pointers still refer to getpwnam's static storage, which a later
// lookup may overwrite. Use only the numeric ids from it.
std::optional<passwd> nobody() {
    passwd* entry = ::getpwnam("nobody");
    if (!entry)
        return std::nullopt;
    return *entry;
}

} // namespace

QString HeadlessSway::unavailableReason() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root to run sway as another user");
    if (QStandardPaths::findExecutable(QStringLiteral("sway")).isEmpty())
        return QStringLiteral("sway is not installed");
    if (!nobody())
        return QStringLiteral("there is no user nobody to run sway as");
    return {};
}

HeadlessSway::HeadlessSway() {
    const auto user = nobody();
    if (!m_dir.isValid() || !user) {
        m_error = QStringLiteral("no folder for the session");
        return;
    }
    // The runtime folder must belong to the session's user.
    if (::chown(QFile::encodeName(m_dir.path()).constData(), user->pw_uid, user->pw_gid) != 0) {
        m_error = QStringLiteral("cannot hand the runtime folder to nobody");
        return;
    }
    const QString config = m_dir.path() + QStringLiteral("/config");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write("xwayland disable\n") < 0) {
        m_error = QStringLiteral("cannot write the configuration");
        return;
    }
    // Closing flushes the buffered text, so the configuration is on disk before sway reads it.
    file.close();
    // Starts from an empty environment, so display variables of the calling session cannot reach
    // sway. The WLR_ settings select a backend without a screen, accept that there are no input
    // devices, and render in software without a GPU.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_compositor.setProcessEnvironment(environment);
    m_compositor.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv replaces itself with sway, so the process handled here is the compositor and
    // terminate() reaches it directly. A successful waitForStarted() therefore only shows that
    // setpriv was launched; the sockets show that sway is up.
    m_compositor.start(QStringLiteral("setpriv"),
                       {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), QStringLiteral("sway"), QStringLiteral("-c"),
                        config});
    if (!m_compositor.waitForStarted(10000)) {
        m_error = QStringLiteral("sway did not start");
        return;
    }
    const QDeadlineTimer deadline(20000);
    QString ipc, wayland;
    while (!deadline.hasExpired() && m_compositor.state() == QProcess::Running) {
        const QDir dir(m_dir.path());
        // QDir::System lists sockets but not regular files, so the lock file beside the display,
        // such as wayland-1.lock, is not taken for a display.
        const QStringList sockets = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        const QStringList displays = dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
        // Both sockets are required, as they need not appear at the same moment. The names are set
        // together, so testing ipc alone after the loop is enough.
        if (!sockets.isEmpty() && !displays.isEmpty()) {
            ipc = dir.filePath(sockets.first());
            wayland = displays.first();
            break;
        }
        QThread::msleep(50);
    }
    if (ipc.isEmpty()) {
        m_error = QStringLiteral("sway did not open its sockets: ") +
                  QString::fromLocal8Bit(m_compositor.readAll().right(2000));
        return;
    }
    m_ipcSocket = ipc;
    m_waylandDisplay = wayland;
}

// Asks sway to end and allows five seconds before killing it. The last wait reaps the killed
// process.
HeadlessSway::~HeadlessSway() {
    if (m_compositor.state() != QProcess::NotRunning) {
        m_compositor.terminate();
        if (!m_compositor.waitForFinished(5000)) {
            m_compositor.kill();
            m_compositor.waitForFinished(5000);
        }
    }
}

// Only describes the session; the caller must still switch to nobody, who owns the runtime folder.
// The display is a bare name that clients look up under XDG_RUNTIME_DIR.
QProcessEnvironment HeadlessSway::clientEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), m_dir.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    return environment;
}

} // namespace tovrin::test
