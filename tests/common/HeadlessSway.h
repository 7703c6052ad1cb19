#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tovrin::test {

// A headless sway session of the test's own, run as the user nobody (sway refuses root), without
// XWayland: only native Wayland windows. Stopped when it goes.
class HeadlessSway {
public:
    // Empty when sway can run here; otherwise what is missing.
    static QString unavailableReason();

    HeadlessSway();
    ~HeadlessSway();
    HeadlessSway(const HeadlessSway&) = delete;
    HeadlessSway& operator=(const HeadlessSway&) = delete;

    bool isValid() const { return !m_ipcSocket.isEmpty() && !m_waylandDisplay.isEmpty(); }
    QString error() const { return m_error; }
    QString runtimeDir() const { return m_dir.path(); }
    // The value for SWAYSOCK, and for WAYLAND_DISPLAY (a name in the runtime folder).
    QString ipcSocket() const { return m_ipcSocket; }
    QString waylandDisplay() const { return m_waylandDisplay; }
    // The environment of a Qt program of this session, run as nobody.
    QProcessEnvironment clientEnvironment() const;

private:
    QTemporaryDir m_dir;
    QProcess m_compositor;
    QString m_ipcSocket;
    QString m_waylandDisplay;
    QString m_error;
};

} // namespace tovrin::test
