#pragma once

#include "platform/linux/windows/DisplayWindows.h"

#include <QDBusConnection>
#include <QStringList>

#include <memory>

namespace tovrin {

// The applications of the session bus (org.freedesktop.Application, as GApplication and KDE's
// D-Bus activatable programs export it): where no window manager lets Tovrin reach a program's
// windows (GNOME on Wayland), asking the program to activate brings its window forward. It
// never closes anything.
class BusApplications : public DisplayWindows {
public:
    // Absent without a session bus.
    static std::unique_ptr<BusApplications> connect(QDBusConnection bus);

    bool isUsable() const override;
    // Whether the program owns a name under which it answers as an application.
    std::optional<bool> hasWindows(pid_t pid) override;
    bool requestClose(pid_t) override { return false; }
    bool bringForward(pid_t pid) override;

    // The object path of the application named `name` ("org.gnome.TextEditor" ->
    // "/org/gnome/TextEditor"), derived as for D-Bus activatable desktop entries.
    static QString objectPathOf(const QString& name);

private:
    explicit BusApplications(QDBusConnection bus) : m_bus(std::move(bus)) {}
    // The well-known names `pid` owns that answer as applications.
    QStringList applicationsOf(pid_t pid) const;

    QDBusConnection m_bus;
};

} // namespace tovrin
