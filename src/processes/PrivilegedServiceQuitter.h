#pragma once

#include "processes/BlockingProcess.h"
#include "processes/ToolPaths.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tovrin {

class CommandRunner;

enum class PrivilegedQuitOutcome { ran, cancelled, failed };

// Stops one service holding a volume with administrator rights, after the system's authentication
// prompt: a service of the init system as that exact unit, a backup running as another user as
// that exact process (pid and start time). Nothing else ever reaches a privileged command.
class PrivilegedServiceQuitter {
public:
    // The prompt waits for a person; this only bounds a prompt nobody answers.
    static constexpr std::chrono::milliseconds promptTimeout{10 * 60 * 1000};

    explicit PrivilegedServiceQuitter(const CommandRunner& runner,
                                      ToolPaths tools = ToolPaths::fromEnvironment());

    QCoro::Task<PrivilegedQuitOutcome> quit(BlockingProcess service) const;

    // What pkexec is asked to run for `service`; absent when it is nothing to stop this way.
    static std::optional<QStringList> privilegedCommand(const BlockingProcess& service,
                                                        const ToolPaths& tools);
    // pkexec's exit status: 0 ran, 126 dismissed, anything else failed.
    static PrivilegedQuitOutcome outcomeForExitStatus(int status);

private:
    const CommandRunner& m_runner;
    ToolPaths m_tools;
};

} // namespace tovrin
