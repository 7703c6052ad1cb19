#include "processes/PrivilegedServiceQuitter.h"

#include "platform/CommandRunner.h"

namespace tovrin {

PrivilegedServiceQuitter::PrivilegedServiceQuitter(const CommandRunner& runner, ToolPaths tools)
    : m_runner(runner), m_tools(std::move(tools)) {}

PrivilegedQuitOutcome PrivilegedServiceQuitter::outcomeForExitStatus(int status) {
    switch (status) {
    case 0:
        return PrivilegedQuitOutcome::ran;
    case 126:
        return PrivilegedQuitOutcome::cancelled;
    default:
        return PrivilegedQuitOutcome::failed;
    }
}

std::optional<QStringList> PrivilegedServiceQuitter::privilegedCommand(const BlockingProcess& service,
                                                                       const ToolPaths& tools) {
    // pkexec runs absolute paths only; each value reaches the command as one argument, no shell.
    const auto absolute = [](const QString& path) { return path.startsWith(QLatin1Char('/')); };
    if (!service.unit.isEmpty()) {
        if (!isServiceUnitName(service.unit) || !absolute(tools.systemctl))
            return std::nullopt;
        return QStringList{tools.systemctl, QStringLiteral("stop"), service.unit};
    }
    // A backup without a unit (started from a root shell or cron): the backup tool stops exactly
    // the process that was seen, the way the backup program would stop itself.
    if (service.role == ProcessRole::backup && service.pid > 1 && service.startTime != 0 &&
        absolute(tools.backupTool)) {
        return QStringList{tools.backupTool,
                           QStringLiteral("stopbackup"),
                           QStringLiteral("--pid"),
                           QString::number(service.pid),
                           QStringLiteral("--start-time"),
                           QString::number(service.startTime)};
    }
    return std::nullopt;
}

QCoro::Task<PrivilegedQuitOutcome> PrivilegedServiceQuitter::quit(BlockingProcess service) const {
    const std::optional<QStringList> command = privilegedCommand(service, m_tools);
    if (!command || m_tools.pkexec.isEmpty())
        co_return PrivilegedQuitOutcome::failed;
    const ProcessRunResult result =
        co_await m_runner.run(m_tools.pkexec, *command, promptTimeout, OutputCapture::none);
    if (result.launchError || !result.terminationStatus || result.terminatedBySignal)
        co_return PrivilegedQuitOutcome::failed;
    co_return outcomeForExitStatus(*result.terminationStatus);
}

} // namespace tovrin
