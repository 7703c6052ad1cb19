/*
 * Obtains the backup status as text, from the command-line tool or from a process survey by the
 * platform object, and works out what a backup is doing to a given volume. The activity checks,
 * the list of holding processes, the tool name and the dissent verdict are static functions that
 * parse that text afresh, so they share no state. When the text names no processes, a lookup by
 * program name supplies them, and backupState runs the two in order. Stopping a backup is a
 * separate path that runs the tool, if needed a second time with administrator rights.
 */
#include "backup/TimeMachineService.h"

#include "platform/Platform.h"
#include "platform/ProcessRoles.h"
#include "processes/CommandRunner.h"
#include "support/PropertyListReader.h"
#include "support/Worker.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tovrin {

namespace {

// The expressions are compiled once, on the first call. The index is not range-checked, so it must
// be one of the enumerators below, whose order has to match the array.
const QRegularExpression& pattern(int which) {
    // \b follows Unicode word characters, as the platform's expressions do.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("Running\\s*=\\s*1\\b"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("Stopping\\s*=\\s*1\\b"),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("DestinationMountPoint\\s*=\\s*\"([^\"]+)\""),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("Running\\s*=\\s*[01]\\b"),
                           QRegularExpression::UseUnicodePropertiesOption),
    };
    return patterns[which];
}
enum { kRunning, kStopping, kDestination, kStatus };

// Strict UTF-8: text that is not UTF-8 counts as no text at all.
QString decodeStrict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end of the input an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens in the conversion to QString, so hasError has an answer only after this
    // line.
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

// Covers the Unicode line ends as well as CR and LF. A CR LF pair counts as two breaks, and
// parsePids skips the empty line between them.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QString TimeMachineError::description() const {
    if (kind == Kind::launchFailed)
        return launchError;
    return QCoreApplication::translate("TimeMachineError", "Failed to stop Time Machine backup");
}

// The platform is kept as a plain pointer and not owned, so it must outlive the service and any
// survey still running.
TimeMachineService::TimeMachineService(ToolPaths tools, Platform* platform)
    : m_tools(std::move(tools)), m_platform(platform) {}

// Needs a platform: callers test m_platform first. The worker's lambda holds a copy of the
// pointer, not `this`.
QCoro::Task<ProcessSurvey> TimeMachineService::survey() const {
    Platform* platform = m_platform;
    auto look = [platform] { return platform->surveyProcesses({}, true); };
    co_return co_await runOnWorker(std::move(look));
}

QCoro::Task<QString> TimeMachineService::statusOutput() const {
    if (m_platform && m_tools.builtInBackupStatus) {
        const ProcessSurvey found = co_await survey();
        co_return found.backupStatus;
    }
    // Empty text is rejected by looksLikeStatus, so a missing tool leads to an unreadable status,
    // not to an idle one.
    if (m_tools.tmutil.isEmpty())
        co_return QString();
    const QStringList arguments{QStringLiteral("status")};
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.tmutil, arguments, statusTimeout, OutputCapture::standardOutput);
    co_return decodeStrict(result.standardOutput);
}

// Reading starts at the first brace, which skips a title line such as "Backup session status:". No
// brace, an unreadable list or a top level that is not a dictionary all give an empty map.
QVariantMap TimeMachineService::statusDictionary(const QString& output) {
    const auto brace = output.indexOf(QLatin1Char('{'));
    if (brace < 0)
        return {};
    const auto value = PropertyListReader::read(output.mid(brace).toUtf8());
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return {};
    return value->toMap();
}

// Only the value 1 or the text "true" sets a flag: 2, "yes" and a missing key are all false. Text
// has to be accepted because old-style property lists have no number type.
bool TimeMachineService::statusFlag(const QVariant& value) {
    if (!value.isValid())
        return false;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toLongLong() == 1;
    case QMetaType::Double:
        // The integer value of a real truncates (1.4 counts, 0.6 does not); Qt's conversion rounds.
        return std::trunc(value.toDouble()) == 1.0;
    case QMetaType::QString: {
        const QString text = value.toString();
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    default:
        return false;
    }
}

// Tries the property list first and falls back to the expressions only if that yields an empty
// map. A dictionary with other keys but no Running therefore reads as not running.
TimeMachineStatus TimeMachineService::parseStatus(const QString& output) {
    TimeMachineStatus status;
    const QVariantMap map = statusDictionary(output);
    if (!map.isEmpty()) {
        status.isRunning = statusFlag(map.value(QStringLiteral("Running")));
        status.isStopping = statusFlag(map.value(QStringLiteral("Stopping")));
        const QVariant destination = map.value(QStringLiteral("DestinationMountPoint"));
        // A value of another type leaves the destination unset, which destinationOnVolume treats
        // as no match.
        if (destination.typeId() == QMetaType::QString)
            status.destinationMountPoint = destination.toString();
        status.tool = map.value(QStringLiteral("BackupTool")).toString();
        for (const QVariant& entry : map.value(QStringLiteral("Sessions")).toList()) {
            const QVariantMap session = entry.toMap();
            BackupSessionStatus parsed;
            parsed.tool = session.value(QStringLiteral("BackupTool")).toString();
            for (const QVariant& point : session.value(QStringLiteral("DestinationMountPoints")).toList()) {
                if (point.typeId() == QMetaType::QString)
                    parsed.mountPoints.append(point.toString());
            }
            for (const QVariant& item : session.value(QStringLiteral("Processes")).toList()) {
                const QVariantMap process = item.toMap();
                bool pidOk = false, startOk = false;
                // Going through text accepts a pid stored either as a number or as a string. An
                // unreadable start time becomes 0 and the process is still kept; an unreadable pid
                // drops the process.
                const int pid = process.value(QStringLiteral("Pid")).toString().toInt(&pidOk, 10);
                const quint64 start =
                    process.value(QStringLiteral("StartTime")).toString().toULongLong(&startOk, 10);
                // Pids of 0 or below would name process groups if ever signalled.
                if (pidOk && pid > 0)
                    parsed.processes.append(
                        {pid, startOk ? start : 0, process.value(QStringLiteral("Name")).toString()});
            }
            // A session is added even if none of its processes could be read, and its presence
            // alone turns off the lookup by program name in needsRunningProcesses.
            status.sessions.append(parsed);
        }
        return status;
    }
    // This path fills no sessions, so holders are then found by program name. The word boundary in
    // the pattern makes "Running = 1;" match and "Running = 10" not.
    status.isRunning = pattern(kRunning).match(output).hasMatch();
    status.isStopping = pattern(kStopping).match(output).hasMatch();
    const auto match = pattern(kDestination).match(output);
    if (match.hasMatch() && match.lastCapturedIndex() >= 1)
        status.destinationMountPoint = match.captured(1);
    return status;
}

// An idle status counts too: "Running = 0" is readable. In a dictionary the key is enough,
// whatever its value; in loose text the value must be 0 or 1.
bool TimeMachineService::looksLikeStatus(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (statusDictionary(trimmed).contains(QStringLiteral("Running")))
        return true;
    return pattern(kStatus).match(trimmed).hasMatch();
}

// Works on the text alone and resolves no symbolic links. "/System/Volumes/Data/Volumes/Disk/"
// loses its last slash in cleanPath and becomes "/Volumes/Disk", so both macOS spellings of one
// mount compare equal.
QString TimeMachineService::normalizedVolumePath(const QString& path) {
    QString normalized = QDir::cleanPath(path);
    const QString dataPrefix = QStringLiteral("/System/Volumes/Data/Volumes/");
    if (normalized.startsWith(dataPrefix))
        normalized = QStringLiteral("/Volumes/") + normalized.mid(dataPrefix.size());
    // The size test keeps the root path "/" from being cut to nothing.
    while (normalized.size() >= 2 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

namespace {

bool pathOnVolume(const QString& path, const QString& volumePath) {
    const QString d = TimeMachineService::normalizedVolumePath(path);
    const QString v = TimeMachineService::normalizedVolumePath(volumePath);
    // The added slash keeps "/Volumes/Disk2" from counting as a path on "/Volumes/Disk".
    return d == v || d.startsWith(v + QLatin1Char('/'));
}

bool sessionOnVolume(const BackupSessionStatus& session, const QString& volumePath) {
    return std::any_of(session.mountPoints.cbegin(), session.mountPoints.cend(),
                       [&](const QString& point) { return pathOnVolume(point, volumePath); });
}

// The top-level destination names one mount only, so with several backups at work the sessions
// have to be searched as well.
bool destinationOnVolume(const TimeMachineStatus& status, const QString& volumePath) {
    if (status.destinationMountPoint && pathOnVolume(*status.destinationMountPoint, volumePath))
        return true;
    return std::any_of(
        status.sessions.cbegin(), status.sessions.cend(),
        [&](const BackupSessionStatus& session) { return sessionOnVolume(session, volumePath); });
}

} // namespace

// A backup that is stopping counts as active here, unlike in isBackupRunning.
bool TimeMachineService::isBackupActive(const QString& volumePath, const QString& statusOutput) {
    const TimeMachineStatus status = parseStatus(statusOutput);
    return (status.isRunning || status.isStopping) && destinationOnVolume(status, volumePath);
}

bool TimeMachineService::isBackupRunning(const QString& volumePath, const QString& statusOutput) {
    const TimeMachineStatus status = parseStatus(statusOutput);
    return status.isRunning && destinationOnVolume(status, volumePath);
}

// The path is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<std::optional<TimeMachineError>> TimeMachineService::stopBackup(QString volumePath) const {
    if (m_tools.tmutil.isEmpty()) {
        co_return TimeMachineError{
            TimeMachineError::Kind::launchFailed,
            QCoreApplication::translate("TimeMachineError", "No backup tool is available")};
    }
    QStringList arguments{QStringLiteral("stopbackup")};
    if (!volumePath.isEmpty())
        arguments << QStringLiteral("--destination") << volumePath;
    ProcessRunResult result =
        co_await CommandRunner::run(m_tools.tmutil, arguments, stopTimeout, OutputCapture::none);
    // The backup runs as another user (root's timer, a system unit): the same request with
    // administrator rights. pkexec takes absolute paths only.
    constexpr int kNeedsAdministrator = 4;
    // Exit code 4 is BackupStopCommand's needsAdministrator. The signal test keeps a run ended by
    // a signal from being taken for that answer.
    if (result.terminationStatus == kNeedsAdministrator && !result.terminatedBySignal &&
        !m_tools.pkexec.isEmpty() && m_tools.tmutil.startsWith(QLatin1Char('/'))) {
        const QStringList privileged = QStringList{m_tools.tmutil} + arguments;
        // The second result replaces the first, so the checks below judge the privileged run; a
        // prompt that is refused ends as stopFailed.
        result = co_await CommandRunner::run(m_tools.pkexec, privileged, promptTimeout, OutputCapture::none);
    }
    // Tested before the exit status, which says nothing about a program that never started.
    if (result.launchError)
        co_return TimeMachineError{TimeMachineError::Kind::launchFailed, *result.launchError};
    if (result.terminationStatus == 0 && !result.terminatedBySignal)
        co_return std::nullopt;
    co_return TimeMachineError{TimeMachineError::Kind::stopFailed, QString()};
}

QList<std::int32_t> TimeMachineService::parsePids(const QString& output) {
    QList<std::int32_t> ids;
    qsizetype start = 0;
    // The loop runs one step past the end so that a last line without a break is handled too: in
    // "12\n345", i = 2 yields 12 and i = 6, the size, yields 345.
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output.at(i)))
            continue;
        const QString line = output.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.isEmpty())
            continue;
        bool ok = false;
        // Text that is not a number, or one too large for an int, fails the conversion and the
        // line is skipped.
        const int id = line.toInt(&ok, 10);
        // Pids of 0 or below would name process groups if ever signalled.
        if (ok && id > 0)
            ids.append(id);
    }
    return ids;
}

// With -x, pgrep matches the whole name and not a part of it. No match prints nothing and gives an
// empty list.
QCoro::Task<QList<std::int32_t>> TimeMachineService::pids(QString processName) const {
    const QStringList arguments{QStringLiteral("-x"), processName};
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.pgrep, arguments, pgrepTimeout, OutputCapture::standardOutput);
    co_return parsePids(decodeStrict(result.standardOutput));
}

QCoro::Task<RunningProcessMap> TimeMachineService::runningSystemProcesses() const {
    if (m_platform && m_tools.builtInProcessLookup) {
        const ProcessSurvey found = co_await survey();
        co_return found.backupPrograms;
    }
    // All lookups run at once; each task is already running when created.
    std::vector<std::pair<QString, QCoro::Task<QList<std::int32_t>>>> lookups;
    for (const auto& name : backupToolNames())
        lookups.emplace_back(name, pids(name));
    RunningProcessMap map;
    // Awaiting in list order delays no lookup, since they are all under way. A name without
    // processes still gets an entry, with an empty list.
    for (auto& [name, task] : lookups)
        map.insert(name, co_await std::move(task));
    co_return map;
}

QCoro::Task<BackupState> TimeMachineService::backupState() const {
    if (readsBackupsItself()) {
        // One survey fills both fields, so the status and the programs describe the same moment.
        const ProcessSurvey found = co_await survey();
        co_return BackupState{found.backupStatus, found.backupPrograms};
    }
    // Both lambdas capture `this`, so the service must live until the returned task has finished.
    auto status = [this] { return statusOutput(); };
    auto running = [this] { return runningSystemProcesses(); };
    co_return co_await readBackupState(std::move(status), std::move(running));
}

QCoro::Task<BackupState>
TimeMachineService::readBackupState(std::function<QCoro::Task<QString>()> status,
                                    std::function<QCoro::Task<RunningProcessMap>()> running) {
    BackupState state;
    state.status = co_await status();
    // When the lookup is skipped, `running` stays empty, and timeMachineBlockingProcesses does not
    // read it for such a status.
    if (needsRunningProcesses(state.status))
        state.running = co_await running();
    co_return state;
}

// Must stay in step with the two places where timeMachineBlockingProcesses calls appendRunning;
// otherwise that function would search a map nobody filled.
bool TimeMachineService::needsRunningProcesses(const QString& statusOutput) {
    if (!looksLikeStatus(statusOutput))
        return true;
    const TimeMachineStatus status = parseStatus(statusOutput);
    return (status.isRunning || status.isStopping) && status.sessions.isEmpty();
}

QList<BlockingProcess>
TimeMachineService::timeMachineBlockingProcesses(const QString& volumePath, const QString& statusOutput,
                                                 const RunningProcessMap& runningProcesses) {
    QList<BlockingProcess> holders;
    // Processes found by name have no known start time and keep 0.
    auto append = [&](std::int32_t pid, const QString& name, quint64 startTime = 0) {
        BlockingProcess process{pid, name, volumePath, startTime};
        process.role = ProcessRole::backupDaemon;
        holders.append(process);
    };
    auto appendRunning = [&] {
        for (const auto& name : backupToolNames()) {
            for (const std::int32_t id : runningProcesses.value(name))
                append(id, name);
        }
    };
    if (!looksLikeStatus(statusOutput)) {
        // Unreadable status: every running backup program may be the holder.
        appendRunning();
        return holders;
    }
    // A readable status that shows no backup on this volume ends here with no holders, even if
    // backup programs are running.
    if (!isBackupActive(volumePath, statusOutput))
        return holders;
    const TimeMachineStatus status = parseStatus(statusOutput);
    // The status names the processes of each backup: only those writing to this volume count.
    for (const auto& session : status.sessions) {
        if (!sessionOnVolume(session, volumePath))
            continue;
        for (const auto& process : session.processes)
            append(process.pid, process.name, process.startTime);
    }
    // Tests the sessions, not the holders: if sessions are listed but none matches the volume,
    // programs found by name are not blamed.
    if (status.sessions.isEmpty())
        appendRunning();
    // An active backup without a known process still gives one entry, under pid 1, because an
    // empty list would look the same as no backup.
    if (holders.isEmpty())
        append(1, status.tool.isEmpty() ? QStringLiteral("backup") : status.tool);
    return holders;
}

// The volume's own session goes before the top-level name. If tool A writes to /mnt/a and tool B
// to /mnt/b, the top level may say A, but /mnt/b gives B.
QString TimeMachineService::backupToolName(const QString& statusOutput, const QString& volumePath) {
    const TimeMachineStatus status = parseStatus(statusOutput);
    for (const auto& session : status.sessions) {
        if (sessionOnVolume(session, volumePath) && !session.tool.isEmpty())
            return session.tool;
    }
    return status.tool;
}

// The order decides: an unreadable status is never idle, and an active backup outweighs a
// migration. A migration only turns what would be idle into indeterminate.
TimeMachineDissentActivity TimeMachineService::dissentActivity(const QString& statusOutput,
                                                               const QString& volumePath,
                                                               bool migrationInProgress) {
    if (statusOutput.trimmed().isEmpty() || !looksLikeStatus(statusOutput))
        return TimeMachineDissentActivity::indeterminate;
    if (isBackupActive(volumePath, statusOutput))
        return TimeMachineDissentActivity::active;
    if (migrationInProgress)
        return TimeMachineDissentActivity::indeterminate;
    return TimeMachineDissentActivity::idle;
}

} // namespace tovrin
