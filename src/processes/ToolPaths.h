#pragma once

#include <QString>

namespace tovrin {

// Where the external tools live. Platform defaults, each overridable through the environment
// (TOVRIN_LSOF, TOVRIN_PGREP, TOVRIN_DISKUTIL, TOVRIN_BACKUPUTIL, TOVRIN_PKEXEC, TOVRIN_SYSTEMCTL). An
// empty path means the tool does not exist on this system.
struct ToolPaths {
    // How holders are found: one look through every process's files in /proc, or lsof (chosen
    // with TOVRIN_HOLDER_LOOKUP=lsof, or by pointing TOVRIN_LSOF at one).
    enum class HolderLookup { proc, lsof };

    // The defaults are here alone, so that ToolPaths{} and defaults() are the same paths.
    QString lsof = QStringLiteral("/usr/bin/lsof");
    QString pgrep = QStringLiteral("/usr/bin/pgrep");
    QString diskutil = besideProgram(QStringLiteral("tovrin-diskutil"));
    QString backupTool = besideProgram(QStringLiteral("tovrin-backuputil"));
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    QString systemctl = QStringLiteral("/usr/bin/systemctl");
    HolderLookup holderLookup = HolderLookup::proc;
    // What this program does itself rather than through its tools (all three, unless the
    // environment names the tool): the backup status and the backup programs' pids from its own
    // look through /proc, and the eject, when it has the rights, on a thread of its own.
    bool builtInBackupStatus = true;
    bool builtInProcessLookup = true;
    bool builtInDiskTool = true;

    static ToolPaths defaults();
    // Our own tools are installed beside the program that runs them.
    static QString besideProgram(const QString& name);
    static ToolPaths fromEnvironment();
};

} // namespace tovrin
