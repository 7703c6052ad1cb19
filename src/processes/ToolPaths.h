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

    QString lsof;
    QString pgrep;
    QString diskutil;
    QString backupTool;
    QString pkexec;
    QString systemctl;
    // A literal set of paths names its lsof, so it uses it; defaults() looks through /proc.
    HolderLookup holderLookup = HolderLookup::lsof;
    // What this program does itself rather than through its tools (defaults() does all three,
    // unless the environment names the tool): the backup status and the backup programs' pids
    // from its own look through /proc, and the eject, when it has the rights, on a thread of its own.
    bool builtInBackupStatus = false;
    bool builtInProcessLookup = false;
    bool builtInDiskTool = false;

    static ToolPaths defaults();
    static ToolPaths fromEnvironment();
};

} // namespace tovrin
