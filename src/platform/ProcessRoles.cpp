/*
 * Sorts a process into a role by its command name, its ancestors' names and its system unit.
 * roleOf applies its tests in a fixed order and the first match decides, so that order is part of
 * the result. Names go through sameProcessName, which allows for the kernel's cut. Nothing here
 * reads the system: the caller gathers the facts first.
 */
#include "platform/ProcessRoles.h"

#include "platform/BackupPrograms.h"

#include <QRegularExpression>

#include <algorithm>

namespace tovrin {

namespace {

bool inTable(const QString& name, const QStringList& table) {
    return std::any_of(table.cbegin(), table.cend(),
                       [&](const QString& entry) { return sameProcessName(name, entry); });
}

const QStringList& indexerNames() {
    // Entries are full names; the process table shows "tracker-miner-fs-3" as "tracker-miner-f",
    // which still matches.
    static const QStringList names{
        QStringLiteral("tracker-miner-fs-3"), QStringLiteral("tracker-extract-3"),
        QStringLiteral("tracker-miner-fs"),   QStringLiteral("tracker-extract"),
        QStringLiteral("baloo_file"),         QStringLiteral("baloo_file_extractor"),
        QStringLiteral("updatedb"),           QStringLiteral("updatedb.plocate"),
        QStringLiteral("updatedb.mlocate"),   QStringLiteral("plocate-build"),
    };
    return names;
}

// GLib programs end themselves when their session bus goes; every window goes with the display
// server or the session manager.
const QStringList& desktopSessionNames() {
    static const QStringList names{
        QStringLiteral("dbus-daemon"),
        QStringLiteral("dbus-broker"),
        QStringLiteral("dbus-broker-launch"),
        QStringLiteral("dbus-run-session"),
        QStringLiteral("at-spi-bus-launcher"),
        QStringLiteral("at-spi2-registryd"),
        QStringLiteral("systemd"),
        QStringLiteral("gnome-session-binary"),
        QStringLiteral("gnome-session"),
        QStringLiteral("gnome-shell"),
        QStringLiteral("xfce4-session"),
        QStringLiteral("lxqt-session"),
        QStringLiteral("lxsession"),
        QStringLiteral("ksmserver"),
        QStringLiteral("plasma_session"),
        QStringLiteral("startplasma-x11"),
        QStringLiteral("startplasma-wayland"),
        QStringLiteral("kwin_x11"),
        QStringLiteral("kwin_wayland"),
        QStringLiteral("kwin_wayland_wrapper"),
        QStringLiteral("sway"),
        QStringLiteral("weston"),
        QStringLiteral("mutter"),
        QStringLiteral("Xorg"),
        QStringLiteral("Xwayland"),
        QStringLiteral("Xvfb"),
        QStringLiteral("xinit"),
        QStringLiteral("startx"),
    };
    return names;
}

} // namespace

bool sameProcessName(const QString& processName, const QString& tableName) {
    // Only a name of exactly 15 characters may match the start of a longer entry:
    // "gnome-session-b" matches "gnome-session-binary", while the shorter "gnome-session" needs an
    // entry of its own.
    if (tableName.size() > kCommandNameLength && processName.size() == kCommandNameLength)
        return tableName.startsWith(processName);
    return processName == tableName;
}

bool isServiceUnitName(const QString& unit) {
    // The first character cannot be a hyphen, or the name could be read as an option. The whole
    // string must match, so a slash, a space or a second line is refused.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Za-z0-9:_.@\\\\][A-Za-z0-9:_.@\\\\-]{0,247}\\.service")));
    return pattern.match(unit).hasMatch();
}

QString backupProgramName(const QString& processName) {
    const std::optional<BackupProgram> program = backupProgram(processName);
    return program && program->kind != BackupProgramKind::copier ? program->displayName : QString();
}

ProcessRole roleOf(const ProcessFacts& facts) {
    // The flush runs in a child that shares its parent's program: named for what it does.
    static const QStringList tovrinPrograms{QStringLiteral("tovrin"), QStringLiteral("tovrin-tray"),
                                            QStringLiteral("tovrin-diskutil")};
    // A process can choose its own name, so the executable must be one of Tovrin's too.
    if (facts.name == QLatin1String(kCacheFlushName) && tovrinPrograms.contains(facts.executable))
        return ProcessRole::cacheFlush;
    const std::optional<BackupProgram> program = backupProgram(facts.name);
    // Tested before the unit, so borg run by a service counts as a backup, not as a serviceUnit.
    if (program && program->kind != BackupProgramKind::copier)
        return ProcessRole::backup;
    if (inTable(facts.name, indexerNames()))
        return ProcessRole::indexer;
    if (inTable(facts.name, desktopSessionNames()))
        return ProcessRole::desktopSession;
    // A copier's name alone proves nothing. With a backup program at any depth above it, it is
    // part of that backup; without one it falls through to serviceUnit or ordinary.
    if (program && program->kind == BackupProgramKind::copier &&
        std::any_of(facts.ancestorNames.cbegin(), facts.ancestorNames.cend(), isBackupProgram))
        return ProcessRole::backup;
    if (!facts.unit.isEmpty())
        return ProcessRole::serviceUnit;
    return ProcessRole::ordinary;
}

} // namespace tovrin
