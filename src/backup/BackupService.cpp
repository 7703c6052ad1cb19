/*
 * Tells which backups are running, whether one writes to a given volume and which processes hold
 * it there, and asks for a backup to be stopped. The status comes from a process survey on a
 * worker thread or from the backup tool's JSON; when neither gives an answer, backupState looks
 * the backup programs up by name. The static functions then judge that snapshot for a volume. The
 * status's known flag runs through all of it, because "no backup" and "cannot tell" lead to
 * different answers.
 */
#include "backup/BackupService.h"

#include "backup/BackupStatusJson.h"
#include "platform/BackupPrograms.h"
#include "platform/CommandRunner.h"
#include "platform/ProcessRoles.h"
#include "platform/Processes.h"
#include "processes/HolderReport.h"
#include "processes/ProcessDetector.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

namespace tovrin {

namespace {

// Strict UTF-8: text that is not UTF-8 counts as no text at all.
QString decodeStrict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error instead of input kept for a next
    // call. Storing the result in a QString runs the decoding, so hasError has to be asked after
    // it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString normalizedPath(const QString& path) {
    QString normalized = QDir::cleanPath(path);
    // The size check keeps "/" from being chopped to nothing. This works on the text alone:
    // symbolic links are not followed.
    while (normalized.size() >= 2 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

bool pathOnVolume(const QString& path, const QString& volumePath) {
    const QString d = normalizedPath(path);
    const QString v = normalizedPath(volumePath);
    // The added slash keeps neighbours apart: "/mnt/usb/daily" is on "/mnt/usb", "/mnt/usb2" is
    // not.
    return d == v || d.startsWith(v + QLatin1Char('/'));
}

// One matching destination is enough; a backup without known destination mounts belongs to no
// volume.
bool backupOnVolume(const RunningBackup& backup, const QString& volumePath) {
    return std::any_of(backup.destinationMounts.cbegin(), backup.destinationMounts.cend(),
                       [&](const QString& point) { return pathOnVolume(point, volumePath); });
}

} // namespace

QString BackupStopError::description() const {
    if (kind == Kind::launchFailed)
        return launchError;
    return QCoreApplication::translate("BackupStopError", "Failed to stop Time Machine backup");
}

BackupService::BackupService(const CommandRunner& runner, ToolPaths tools, Processes* platform)
    : m_runner(runner), m_tools(std::move(tools)), m_processes(platform) {}

// Needs m_processes, which both callers test first. The lambda carries the pointer alone, so the
// worker thread touches nothing else of this object.
QCoro::Task<ProcessSurvey> BackupService::survey() const {
    Processes* platform = m_processes;
    auto look = [platform] { return platform->surveyProcesses({}, true); };
    co_return co_await runOnWorker(std::move(look));
}

QCoro::Task<BackupStatus> BackupService::status() const {
    if (m_processes && m_tools.builtInBackupStatus) {
        const ProcessSurvey found = co_await survey();
        co_return BackupStatus{found.backupsRead, found.backups};
    }
    if (m_tools.backupTool.isEmpty())
        co_return BackupStatus{};
    const QStringList arguments{QStringLiteral("status")};
    const ProcessRunResult result =
        co_await m_runner.run(m_tools.backupTool, arguments, statusTimeout, OutputCapture::standardOutput);
    // Output of a failed or killed tool is not parsed. Each failure here ends in the default
    // status, whereas a tool that answers "nothing running" gives a known status with an empty
    // list.
    if (result.terminationStatus != 0 || result.terminatedBySignal)
        co_return BackupStatus{};
    const std::optional<QList<RunningBackup>> backups = parseBackupStatusJson(result.standardOutput);
    co_return backups ? BackupStatus{true, *backups} : BackupStatus{};
}

// Does not look at the known flag: a status without backups gives false even when nothing could be
// read. backupActivityAt makes that distinction.
bool BackupService::isBackupActive(const QString& volumePath, const BackupStatus& status) {
    return std::any_of(status.backups.cbegin(), status.backups.cend(),
                       [&](const RunningBackup& backup) { return backupOnVolume(backup, volumePath); });
}

// Returns nothing on success and the error otherwise. The path is taken by value because the
// coroutine still needs it after its first suspension.
QCoro::Task<std::optional<BackupStopError>> BackupService::stopBackup(QString volumePath) const {
    if (m_tools.backupTool.isEmpty()) {
        co_return BackupStopError{
            BackupStopError::Kind::launchFailed,
            QCoreApplication::translate("BackupStopError", "No backup tool is available")};
    }
    QStringList arguments{QStringLiteral("stopbackup")};
    // Without a volume the request goes out with no destination named.
    if (!volumePath.isEmpty())
        arguments << QStringLiteral("--destination") << volumePath;
    ProcessRunResult result =
        co_await m_runner.run(m_tools.backupTool, arguments, stopTimeout, OutputCapture::none);
    // The backup runs as another user (root's timer, a system unit): the same request with
    // administrator rights. pkexec takes absolute paths only.
    constexpr int kNeedsAdministrator = 4;
    // One retry at most, and its result replaces the first, so the checks below judge whichever
    // request ran last. A refused prompt ends as a failed stop.
    if (result.terminationStatus == kNeedsAdministrator && !result.terminatedBySignal &&
        !m_tools.pkexec.isEmpty() && m_tools.backupTool.startsWith(QLatin1Char('/'))) {
        const QStringList privileged = QStringList{m_tools.backupTool} + arguments;
        result = co_await m_runner.run(m_tools.pkexec, privileged, promptTimeout, OutputCapture::none);
    }
    // Asked before the exit status, so that the reason the program did not start reaches the user.
    if (result.launchError)
        co_return BackupStopError{BackupStopError::Kind::launchFailed, *result.launchError};
    if (result.terminationStatus == 0 && !result.terminatedBySignal)
        co_return std::nullopt;
    co_return BackupStopError{BackupStopError::Kind::stopFailed, QString()};
}

QList<std::int32_t> BackupService::parsePids(const QString& output, qsizetype limit) {
    QList<std::int32_t> ids;
    qsizetype start = 0;
    // Running one step past the end closes a last line that has no line break. "12\n\nabc\n7"
    // gives 12 and 7; the loop stops as soon as limit ids are found.
    for (qsizetype i = 0; i <= output.size() && ids.size() < limit; ++i) {
        if (i < output.size() && !isLineBreak(output.at(i)))
            continue;
        const QString line = output.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.isEmpty())
            continue;
        bool ok = false;
        // A number too large for an int clears ok as text does, and the line is skipped.
        const int id = line.toInt(&ok, 10);
        // Pids of 0 or below would name process groups if ever signalled.
        if (ok && id > 0)
            ids.append(id);
    }
    return ids;
}

QCoro::Task<QList<std::int32_t>> BackupService::pids(QString processName) const {
    const QStringList arguments{QStringLiteral("-x"), processName};
    // The exit status is not examined: pgrep reports "no match" as a failure, and its empty output
    // already gives an empty list.
    const ProcessRunResult result =
        co_await m_runner.run(m_tools.pgrep, arguments, pgrepTimeout, OutputCapture::standardOutput);
    co_return parsePids(decodeStrict(result.standardOutput), HolderReport::maxExamined);
}

QCoro::Task<RunningProcessMap> BackupService::runningBackupPrograms() const {
    if (m_processes && m_tools.builtInProcessLookup) {
        const ProcessSurvey found = co_await survey();
        RunningProcessMap map;
        for (const RunningBackup& backup : found.backups) {
            for (const RunningBackup::Process& process : backup.processes)
                map[process.name].append(process.pid);
        }
        co_return map;
    }
    // All lookups run at once; each task is already running when created.
    std::vector<std::pair<QString, QCoro::Task<QList<std::int32_t>>>> lookups;
    // The name is passed by value, so each running lookup keeps its own copy while the vector
    // grows and moves its entries.
    for (const auto& name : backupProgramProcessNames())
        lookups.emplace_back(name, pids(name));
    RunningProcessMap map;
    // Awaiting in order costs about as long as the slowest lookup, since the others go on
    // meanwhile. A name without processes still gets an entry, with an empty list.
    for (auto& [name, task] : lookups)
        map.insert(name, co_await std::move(task));
    co_return map;
}

QCoro::Task<BackupState> BackupService::backupState() const {
    // Read in this process, the status is always known and the running programs are not looked up.
    auto status = [this] { return this->status(); };
    auto running = [this] { return runningBackupPrograms(); };
    co_return co_await readBackupState(std::move(status), std::move(running));
}

QCoro::Task<BackupState>
BackupService::readBackupState(std::function<QCoro::Task<BackupStatus>()> status,
                               std::function<QCoro::Task<RunningProcessMap>()> running) {
    // Takes functions rather than tasks because a task starts when it is created: the lookup by
    // name must not begin unless the status turns out unknown. Otherwise state.running stays
    // empty.
    BackupState state;
    state.status = co_await status();
    if (!state.status.known)
        state.running = co_await running();
    co_return state;
}

BackupHolders BackupService::backupHolders(const QString& volumePath, const BackupStatus& status,
                                           const RunningProcessMap& runningPrograms) {
    BackupHolders holders;
    // Beyond what is ever looked up, candidates would only cost memory.
    auto append = [&](std::int32_t pid, const QString& name, quint64 startTime = 0) {
        if (holders.processes.size() >= HolderReport::maxExamined)
            return;
        BlockingProcess process{pid, name, volumePath, startTime};
        process.role = ProcessRole::backup;
        holders.processes.append(process);
    };
    if (!status.known) {
        // Nothing is known of the backups: every running backup program may be the holder.
        for (const auto& name : backupProgramProcessNames()) {
            // A lookup by name yields no start time, so these candidates keep 0 until they are
            // identified.
            for (const std::int32_t id : runningPrograms.value(name))
                append(id, name);
        }
        return holders;
    }
    // Only the processes of the backups writing to this volume count.
    for (const RunningBackup& backup : status.backups) {
        if (!backupOnVolume(backup, volumePath))
            continue;
        for (const auto& process : backup.processes)
            append(process.pid, process.name, process.startTime);
        // The backup writes here but none of its processes can be seen, so its program's name is
        // kept to have something to report. With several such backups the first one's name stays.
        if (backup.processes.isEmpty() && holders.unseenProgram.isEmpty())
            holders.unseenProgram = backup.program.isEmpty() ? QStringLiteral("backup") : backup.program;
    }
    return holders;
}

BackupHolders BackupService::identifiedBackupHolders(const ProcessDetector& detector,
                                                     const QString& volumePath, const BackupStatus& status,
                                                     const RunningProcessMap& runningPrograms) {
    BackupHolders holders = backupHolders(volumePath, status, runningPrograms);
    // Every candidate is looked up (they are bounded already), so that those that are not backup
    // programs never take the place of one that is.
    holders.processes = detector.identify(holders.processes);
    // These candidates were picked by name alone, so the role found by the detector decides. With
    // a known status the backup itself vouches for its processes, and none are dropped for their
    // role.
    if (!status.known)
        holders.processes.removeIf([](const BlockingProcess& p) { return p.role != ProcessRole::backup; });
    if (holders.processes.size() > HolderReport::maxListed)
        holders.processes.resize(HolderReport::maxListed);
    return holders;
}

BackupActivity BackupService::backupActivityAt(const BackupStatus& status, const QString& volumePath) {
    // Has to come first: an unknown status would otherwise pass for idle.
    if (!status.known)
        return BackupActivity::indeterminate;
    return isBackupActive(volumePath, status) ? BackupActivity::active : BackupActivity::idle;
}

} // namespace tovrin
