#pragma once

#include "platform/linux/windows/DisplayWindows.h"

#include <QDBusConnection>

#include <atomic>

#include <memory>

class QDBusServiceWatcher;

namespace tovrin {

// The windows of a KDE Plasma session (Wayland or X11), through KWin's scripting interface on the
// session bus: a short script closes the normal windows whose process is the one asked for, as
// their close buttons would. KWin does not say which windows it found, so whether a process has
// windows here cannot be told. Each request is three calls to KWin, which may take seconds: not
// on the main thread.
class KWinWindows : public DisplayWindows {
public:
    // Absent when KWin is not on the session bus. From then on its presence is followed from the
    // bus's announcements (on the main thread's event loop), never asked again.
    static std::unique_ptr<KWinWindows> connect(QDBusConnection bus);
    ~KWinWindows() override;
    KWinWindows(const KWinWindows&) = delete;
    KWinWindows& operator=(const KWinWindows&) = delete;

    // Whether KWin is on the bus, as last announced.
    bool isUsable() const override;
    std::optional<bool> hasWindows(pid_t) override { return std::nullopt; }
    bool requestClose(pid_t pid) override;

    // The script that asks the windows of `pid` to close.
    static QByteArray closeScript(pid_t pid);

private:
    explicit KWinWindows(QDBusConnection bus);
    QDBusConnection m_bus;
    std::shared_ptr<std::atomic<bool>> m_present;
    QDBusServiceWatcher* m_watcher;
};

} // namespace tovrin
