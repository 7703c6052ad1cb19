#pragma once

#include <QString>
#include <QStringList>

namespace tovrin {

// What a process is to Tovrin. A holder in any role but `ordinary` is never quit like a program.
enum class ProcessRole {
    ordinary,
    backup,      // runs a backup: stop the backup instead
    indexer,     // indexing and file-event services: reported, never quit
    serviceUnit, // runs as a service of the init system: stopped as a unit, with administrator rights
    // the desktop session's own (its message buses, accessibility bus, session manager, user
    // service manager, display server): its programs end with it. Named, never quit
    desktopSession,
    // Tovrin's own write of a volume's cached data, left waiting on a drive that stopped taking
    // data: already ended, it goes when the kernel lets it. Named, never quit
    cacheFlush,
};

// What is known of a process when its role is decided.
struct ProcessFacts {
    // The command name (the kernel cuts it at 15 bytes); for a script run by an interpreter, the
    // script's name without its extension ("backintime" for python3 .../backintime.py).
    QString name;
    QString unit;              // the system unit it runs in ("minidlna.service"); empty for none
    QStringList ancestorNames; // its parent's name first
    // The user it runs as, when this program may not signal it (another user's, and this program
    // is not root); empty otherwise.
    QString otherUser;
    QString executable; // the file name of the program it runs ("tovrin-diskutil")
    // What users call the program, from its desktop entry ("Mousepad"), and that entry's Icon;
    // empty for a program without one.
    QString application{};
    QString icon{};
};

// The name Tovrin's own flush of a volume's cached data runs under.
inline constexpr char kCacheFlushName[] = "tovrin-flush";

// The kernel keeps at most this many bytes of a command name (comm).
inline constexpr qsizetype kCommandNameLength = 15;

// Whether a process name is a table's name, as the kernel keeps names: cut at 15 bytes.
bool sameProcessName(const QString& processName, const QString& tableName);

// The roles: backup programs by name, and the file copiers they run when started by one; desktop indexers by
// name; the desktop session's processes by name; everything else in a system unit is a service.
ProcessRole roleOf(const ProcessFacts& facts);

// Whether a holder in this role counts as the backup system at work ("Backing Up").
inline bool isBackupSystemRole(ProcessRole role) {
    return role == ProcessRole::backup;
}

// Whether `unit` is a well-formed name of a service unit ("minidlna.service"), safe to hand to the
// service manager as one argument.
bool isServiceUnitName(const QString& unit);

// What users call the backup program a process of that name belongs to ("BorgBackup" for borg);
// empty for a name that is none (a copier included).
QString backupProgramName(const QString& processName);

} // namespace tovrin
