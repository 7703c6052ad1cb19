#pragma once

#include "platform/linux/windows/DisplayWindows.h"

#include <QDBusConnection>

#include <memory>

namespace tovrin {

// The windows of a KDE Plasma session (Wayland or X11), through KWin's scripting interface on the
// session bus: a short script closes the normal windows whose process is the one asked for, as
// their close buttons would. KWin does not say which windows it found, so whether a process has
// windows here cannot be told.
class KWinWindows : public DisplayWindows {
public:
    // Absent when KWin is not on the session bus.
    static std::unique_ptr<KWinWindows> connect(QDBusConnection bus);

    bool isUsable() const override;
    std::optional<bool> hasWindows(pid_t) override { return std::nullopt; }
    bool requestClose(pid_t pid) override;

    // The script that asks the windows of `pid` to close.
    static QByteArray closeScript(pid_t pid);

private:
    explicit KWinWindows(QDBusConnection bus) : m_bus(std::move(bus)) {}
    QDBusConnection m_bus;
};

} // namespace tovrin
