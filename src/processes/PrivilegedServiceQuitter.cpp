#include "processes/PrivilegedServiceQuitter.h"

#include "processes/CommandRunner.h"
#include "platform/ProcessRoles.h"

namespace tovrin {

PrivilegedServiceQuitter::PrivilegedServiceQuitter(ToolPaths tools) : m_tools(std::move(tools)) {}

PrivilegedQuitOutcome PrivilegedServiceQuitter::outcomeForExitStatus(int status) {
    switch (status) {
    case 0:
    case 1:
        return PrivilegedQuitOutcome::ran;
    case 126:
        return PrivilegedQuitOutcome::cancelled;
    default:
        return PrivilegedQuitOutcome::failed;
    }
}

QCoro::Task<PrivilegedQuitOutcome> PrivilegedServiceQuitter::quit(QString processName) const {
    // The allow-list is the guard: nothing else ever reaches a privileged command.
    if (!systemProcessNames().contains(processName, Qt::CaseSensitive) || m_tools.pkexec.isEmpty())
        co_return PrivilegedQuitOutcome::failed;
    // An argument vector, no shell: the name reaches pkill as one argument, whatever it holds.
    const QStringList arguments{QString::fromLatin1(pkillPath), QStringLiteral("-x"), processName};
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.pkexec, arguments, promptTimeout, OutputCapture::none);
    if (result.launchError || !result.terminationStatus || result.terminatedBySignal)
        co_return PrivilegedQuitOutcome::failed;
    co_return outcomeForExitStatus(*result.terminationStatus);
}

} // namespace tovrin
