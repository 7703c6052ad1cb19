#pragma once

#include <QString>

namespace tovrin {

// Where the external tools live. Platform defaults, each overridable through the environment
// (TOVRIN_LSOF, TOVRIN_PGREP, TOVRIN_DISKUTIL, TOVRIN_TMUTIL, TOVRIN_PKEXEC, TOVRIN_SYSTEMCTL). An
// empty path means
// the tool does not exist on this system.
struct ToolPaths {
    QString lsof;
    QString pgrep;
    QString diskutil;
    QString tmutil;
    QString pkexec;
    QString systemctl;

    static ToolPaths defaults();
    static ToolPaths fromEnvironment();
};

} // namespace tovrin
