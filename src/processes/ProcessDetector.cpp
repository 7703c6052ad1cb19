/*
 * Finds the processes that hold files open on the volume at a path and reports them together with
 * whether the look was complete. Depending on the configured tools it runs lsof and parses its
 * output, or surveys /proc through the platform layer. Both routes pass their raw candidates
 * through identify(), which drops dead processes and this program's own, fills in the details and
 * limits the list. Slow platform calls are moved off the calling thread and awaited. The detector
 * keeps references to the platform and the runner, so both must outlive it and its pending tasks.
 */
#include "processes/ProcessDetector.h"

#include "platform/CommandRunner.h"
#include "platform/Processes.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <csignal>

namespace tovrin {

ProcessDetector::ProcessDetector(Processes& platform, const CommandRunner& runner, ToolPaths tools,
                                 std::chrono::milliseconds timeout)
    : m_processes(platform), m_runner(runner), m_tools(std::move(tools)), m_timeout(timeout) {}

QStringList ProcessDetector::lsofArguments(const QString& path) {
    // +c0 lifts lsof's limit on the length of command names. The p, c and n fields are the tags
    // parseFieldOutput() reads, so the two must change together.
    return {QStringLiteral("+c0"), QStringLiteral("-F"), QStringLiteral("pcn"), path};
}

QString ProcessDetector::otherUsersUnseen() {
    return ProcessDetector::tr("other users' programs cannot be seen without administrator rights");
}

// The path is taken by value because a coroutine can outlive the caller's string while it is
// suspended.
QCoro::Task<HolderReport> ProcessDetector::detectHolders(QString path) const {
    // lsof reads anything else as an option or silently switches to directory mode; in /proc a
    // relative path would name whatever file system the working directory is on.
    if (!path.startsWith(QLatin1Char('/')))
        co_return HolderReport::incomplete(ProcessDetector::tr("the path is not absolute"));
    HolderReport report;
    if (m_tools.holderLookup == ToolPaths::HolderLookup::proc)
        report = co_await detectHoldersInProc(path);
    else
        report = co_await detectHoldersWithLsof(path);
    co_return report;
}

QCoro::Task<HolderReport> ProcessDetector::detectHoldersWithLsof(QString path) const {
    const QStringList arguments = lsofArguments(path);
    const ProcessRunResult result =
        co_await m_runner.run(m_tools.lsof, arguments, m_timeout, OutputCapture::standardOutput);
    if (result.launchError)
        co_return HolderReport::incomplete(
            ProcessDetector::tr("lsof could not be started: %1").arg(*result.launchError));
    Processes* platform = &m_processes;
    auto names = [platform] {
        platform->refreshApplicationNames();
        return true;
    };
    // Awaited before identify() runs, so the refresh is over by the time the holders' facts are
    // looked up.
    co_await runOnWorker(std::move(names));

    HolderReport report;
    // Partial output of a failed run still names real holders; it just may not name them all.
    report.processes =
        identify(parseFieldOutput(result.outputString()), HolderReport::maxListed, &report.omitted);
    // Tested first, so a run that both timed out and ended by a signal is reported as timed out.
    // Dividing as double keeps fractions: 2500 ms reads as 2.5 s.
    if (result.timedOut) {
        report.complete = false;
        report.note = ProcessDetector::tr("lsof timed out after %1 s").arg(double(m_timeout.count()) / 1000);
    } else if (result.terminatedBySignal || !result.terminationStatus) {
        report.complete = false;
        report.note =
            ProcessDetector::tr("lsof was ended by signal %1").arg(result.terminationStatus.value_or(0));
    } else if (*result.terminationStatus > 1) {
        // 1 is also "nothing found".
        report.complete = false;
        report.note = ProcessDetector::tr("lsof failed with exit status %1").arg(*result.terminationStatus);
    } else if (result.outputTruncated) {
        report.complete = false;
        report.note = ProcessDetector::tr("lsof printed more than can be read");
    } else if (!m_processes.seesEveryProcess()) {
        // Reached when lsof itself went well but this user cannot see all processes. value(0)
        // gives a default answer if the returned list is empty, instead of reading past its end.
        auto ask = [platform, path] { return platform->holdersSeenByService({path}).value(0); };
        const HolderServiceAnswer seen = co_await runOnOwnThread(std::move(ask));
        // The service's scan replaces what lsof found, including the omitted count; the two are
        // not merged.
        if (seen.scan)
            co_return reportOf(*seen.scan);
        report.complete = false;
        report.note = seen.whyNot.isEmpty() ? otherUsersUnseen() : seen.whyNot;
    }
    co_return report;
}

QCoro::Task<HolderReport> ProcessDetector::detectHoldersInProc(QString path) const {
    Processes* platform = &m_processes;
    // Named first: g++ 12 destroys a closure built inside a co_await expression twice.
    auto look = [platform, path] {
        // The names are refreshed on the same thread and ahead of the survey, so one hop off the
        // calling thread covers both.
        platform->refreshApplicationNames();
        return platform->surveyProcesses({path}, false).holders.value(0);
    };
    const HolderScan scan = co_await runOnOwnThread(std::move(look));
    co_return reportOf(scan);
}

HolderReport ProcessDetector::reportOf(const HolderScan& scan) const {
    if (scan.failed)
        return HolderReport::incomplete(ProcessDetector::tr("the volume could not be looked at"));
    QList<BlockingProcess> found;
    found.reserve(scan.holders.size());
    // Pid, name and file path are set by position, so the order of the first members of
    // BlockingProcess matters here; identify() fills in the rest.
    for (const ScannedHolder& holder : scan.holders)
        found.append(BlockingProcess{holder.pid, holder.name, holder.filePath});
    HolderReport report;
    report.processes = identify(std::move(found), HolderReport::maxListed, &report.omitted);
    // Adds what the scan had already left out. With 70 live holders listed and 5 omitted by the
    // scan, identify() keeps 64 and counts 6, giving 11.
    report.omitted += scan.omitted;
    // A process that could not be read may be a holder too, so the ones found stay listed but the
    // report is marked incomplete.
    if (scan.unreadable > 0) {
        report.complete = false;
        report.note = scan.unseen.isEmpty() ? otherUsersUnseen() : scan.unseen;
    }
    return report;
}

// Drops the completeness flag and the note, so an empty list from here does not prove that the
// volume is free.
QCoro::Task<QList<BlockingProcess>> ProcessDetector::findBlockingProcesses(QString path) const {
    const HolderReport report = co_await detectHolders(std::move(path));
    co_return report.processes;
}

bool ProcessDetector::isProcessRunning(ProcessIdentity process) const {
    return m_processes.isProcessRunning(process);
}

bool ProcessDetector::isThisProgram(pid_t pid) const {
    const pid_t self = m_processes.ownPid();
    if (pid == self)
        return true;
    // A tool run by this program, or one of its children (lsof's helper, the disk tool's lsof).
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (m_runner.isOwnChild(pid))
            return true;
        // A descendant that reaches this program without passing a child of the runner is a
        // separate program, and counts as a holder. The depth limit ends the walk even if pids
        // reused meanwhile make the parents form a loop.
        if (pid == self)
            return false;
        const auto info = m_processes.processInfo(pid);
        if (!info)
            return false;
        pid = info->parent;
    }
    return false;
}

// A negative `limit` means no limit. Candidates that are looked up and dropped do not use up the
// limit, nor are they counted as omitted.
QList<BlockingProcess> ProcessDetector::identify(QList<BlockingProcess> processes, int limit,
                                                 int* omitted) const {
    QList<BlockingProcess> identified;
    const QSet<pid_t> ancestors = m_processes.ownAncestors();
    qsizetype i = 0;
    // Look up a bounded number, count the rest.
    const qsizetype examined =
        limit < 0 ? processes.size()
                  : std::min<qsizetype>(processes.size(), qsizetype(limit) * HolderReport::examinedPerListed);
    for (; i < examined && (limit < 0 || identified.size() < limit); ++i) {
        BlockingProcess process = processes[i];
        if (process.pid > 1) {
            const auto info = m_processes.processInfo(process.pid);
            if (!info || info->ended || isThisProgram(process.pid))
                continue;
            // Stored with the pid so that a later check can tell this process from another that
            // was given the same pid.
            process.startTime = info->startTime;
            process.startedTovrin = ancestors.contains(process.pid);
            ProcessFacts facts = m_processes.processFacts(process.pid);
            // The whole name where it can be read; the look's (the kernel's, cut at 15 bytes) else.
            if (facts.name.isEmpty())
                facts.name = process.name;
            else
                process.name = facts.name;
            // Judged after the name is settled, so the role can rest on the fallback name when the
            // full one was unreadable.
            process.role = roleOf(facts);
            process.unit = facts.unit;
            process.otherUser = facts.otherUser;
            process.application = facts.application;
            process.icon = facts.icon;
        }
        identified.append(std::move(process));
    }
    // Counts the candidates not reached, whether the list filled up or the lookup bound was met.
    // With a limit of 64, 5000 candidates that all turn out dead stop at 1024 and leave 3976
    // omitted.
    if (omitted)
        *omitted = int(processes.size() - i);
    return identified;
}

// Reads one tagged field per line, where a p line opens a process and the c and n lines after it
// belong to it. "p812", "cbash", "n/mnt/a", "n/mnt/b" give one entry: pid 812, bash, /mnt/a.
QList<BlockingProcess> ProcessDetector::parseFieldOutput(const QString& text) {
    QList<BlockingProcess> processes;
    QSet<std::int32_t> reported;
    std::optional<std::int32_t> pid;
    QString name;
    const auto lines = QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const auto line : lines) {
        // front() needs a non-empty line, which SkipEmptyParts above guarantees.
        const QChar tag = line.front();
        const QStringView value = line.mid(1);
        if (tag == QLatin1Char('p')) {
            bool ok = false;
            const int parsed = value.toInt(&ok, 10);
            // Pids of 0 or below would name process groups if ever signalled.
            pid = (ok && parsed > 0) ? std::optional<std::int32_t>(parsed) : std::nullopt;
            // Without this, a process that has no c line would take the name of the one before it.
            name.clear();
        } else if (tag == QLatin1Char('c')) {
            name = value.toString();
        } else if (tag == QLatin1Char('n')) {
            // Files under an unusable pid are skipped, and a pid already listed keeps its first
            // file, even if its p line comes again later.
            if (!pid || reported.contains(*pid))
                continue;
            processes.append(BlockingProcess{*pid, name, value.toString()});
            reported.insert(*pid);
        }
    }
    return processes;
}

} // namespace tovrin
