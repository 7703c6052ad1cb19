#pragma once

#include "processes/ToolPaths.h"

#include <QCoroTask>
#include <QString>

#include <chrono>

namespace tovrin {

enum class PrivilegedQuitOutcome { ran, cancelled, failed };

// Quits one backup or migration service with administrator rights, after the system's
// authentication prompt. Only the names of the system services are ever accepted.
class PrivilegedServiceQuitter {
public:
    // The prompt waits for a person; this only bounds a prompt nobody answers.
    static constexpr std::chrono::milliseconds promptTimeout{10 * 60 * 1000};
    static constexpr const char* pkillPath = "/usr/bin/pkill";

    explicit PrivilegedServiceQuitter(ToolPaths tools = ToolPaths::fromEnvironment());

    QCoro::Task<PrivilegedQuitOutcome> quit(QString processName) const;

    // pkexec's exit status: 0 or 1 (pkill found nothing) ran, 126 dismissed, anything else failed.
    static PrivilegedQuitOutcome outcomeForExitStatus(int status);

private:
    ToolPaths m_tools;
};

} // namespace tovrin
