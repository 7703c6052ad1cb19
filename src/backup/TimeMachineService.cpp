#include "backup/TimeMachineService.h"

#include "processes/CommandRunner.h"
#include "support/PropertyListReader.h"
#include "platform/ProcessRoles.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>
#include <vector>

namespace tovrin {

namespace {

const QRegularExpression& pattern(int which) {
    // \b follows Unicode word characters, as the platform's expressions do.
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("Running\\s*=\\s*1\\b"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("Stopping\\s*=\\s*1\\b"), QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("DestinationMountPoint\\s*=\\s*\"([^\"]+)\""),
                           QRegularExpression::UseUnicodePropertiesOption),
        QRegularExpression(QStringLiteral("Running\\s*=\\s*[01]\\b"), QRegularExpression::UseUnicodePropertiesOption),
    };
    return patterns[which];
}
enum { kRunning, kStopping, kDestination, kStatus };

// Strict UTF-8: text that is not UTF-8 counts as no text at all.
QString decodeStrict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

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

TimeMachineService::TimeMachineService(ToolPaths tools) : m_tools(std::move(tools)) {}

QCoro::Task<QString> TimeMachineService::statusOutput() const {
    if (m_tools.tmutil.isEmpty())
        co_return QString();
    const QStringList arguments{QStringLiteral("status")};
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.tmutil, arguments, statusTimeout, OutputCapture::standardOutput);
    co_return decodeStrict(result.standardOutput);
}

QVariantMap TimeMachineService::statusDictionary(const QString& output) {
    const auto brace = output.indexOf(QLatin1Char('{'));
    if (brace < 0)
        return {};
    const auto value = PropertyListReader::read(output.mid(brace).toUtf8());
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return {};
    return value->toMap();
}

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

TimeMachineStatus TimeMachineService::parseStatus(const QString& output) {
    TimeMachineStatus status;
    const QVariantMap map = statusDictionary(output);
    if (!map.isEmpty()) {
        status.isRunning = statusFlag(map.value(QStringLiteral("Running")));
        status.isStopping = statusFlag(map.value(QStringLiteral("Stopping")));
        const QVariant destination = map.value(QStringLiteral("DestinationMountPoint"));
        if (destination.typeId() == QMetaType::QString)
            status.destinationMountPoint = destination.toString();
        return status;
    }
    status.isRunning = pattern(kRunning).match(output).hasMatch();
    status.isStopping = pattern(kStopping).match(output).hasMatch();
    const auto match = pattern(kDestination).match(output);
    if (match.hasMatch() && match.lastCapturedIndex() >= 1)
        status.destinationMountPoint = match.captured(1);
    return status;
}

bool TimeMachineService::looksLikeStatus(const QString& output) {
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (statusDictionary(trimmed).contains(QStringLiteral("Running")))
        return true;
    return pattern(kStatus).match(trimmed).hasMatch();
}

QString TimeMachineService::normalizedVolumePath(const QString& path) {
    QString normalized = QDir::cleanPath(path);
    const QString dataPrefix = QStringLiteral("/System/Volumes/Data/Volumes/");
    if (normalized.startsWith(dataPrefix))
        normalized = QStringLiteral("/Volumes/") + normalized.mid(dataPrefix.size());
    while (normalized.size() >= 2 && normalized.endsWith(QLatin1Char('/')))
        normalized.chop(1);
    return normalized;
}

namespace {

bool destinationOnVolume(const TimeMachineStatus& status, const QString& volumePath) {
    if (!status.destinationMountPoint)
        return false;
    const QString d = TimeMachineService::normalizedVolumePath(*status.destinationMountPoint);
    const QString v = TimeMachineService::normalizedVolumePath(volumePath);
    return d == v || d.startsWith(v + QLatin1Char('/'));
}

} // namespace

bool TimeMachineService::isBackupActive(const QString& volumePath, const QString& statusOutput) {
    const TimeMachineStatus status = parseStatus(statusOutput);
    return (status.isRunning || status.isStopping) && destinationOnVolume(status, volumePath);
}

bool TimeMachineService::isBackupRunning(const QString& volumePath, const QString& statusOutput) {
    const TimeMachineStatus status = parseStatus(statusOutput);
    return status.isRunning && destinationOnVolume(status, volumePath);
}

QCoro::Task<std::optional<TimeMachineError>> TimeMachineService::stopBackup() const {
    if (m_tools.tmutil.isEmpty()) {
        co_return TimeMachineError{TimeMachineError::Kind::launchFailed,
                                   QCoreApplication::translate("TimeMachineError", "No backup tool is available")};
    }
    const QStringList arguments{QStringLiteral("stopbackup")};
    const ProcessRunResult result = co_await CommandRunner::run(m_tools.tmutil, arguments, stopTimeout, OutputCapture::none);
    if (result.launchError)
        co_return TimeMachineError{TimeMachineError::Kind::launchFailed, *result.launchError};
    if (result.terminationStatus == 0 && !result.terminatedBySignal)
        co_return std::nullopt;
    co_return TimeMachineError{TimeMachineError::Kind::stopFailed, QString()};
}

QList<std::int32_t> TimeMachineService::parsePids(const QString& output) {
    QList<std::int32_t> ids;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= output.size(); ++i) {
        if (i < output.size() && !isLineBreak(output.at(i)))
            continue;
        const QString line = output.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.isEmpty())
            continue;
        bool ok = false;
        const int id = line.toInt(&ok, 10);
        // Pids of 0 or below would name process groups if ever signalled.
        if (ok && id > 0)
            ids.append(id);
    }
    return ids;
}

QCoro::Task<QList<std::int32_t>> TimeMachineService::pids(QString processName) const {
    const QStringList arguments{QStringLiteral("-x"), processName};
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.pgrep, arguments, pgrepTimeout, OutputCapture::standardOutput);
    co_return parsePids(decodeStrict(result.standardOutput));
}

QCoro::Task<RunningProcessMap> TimeMachineService::runningSystemProcesses() const {
    // All three lookups run at once; each task is already running when created.
    std::vector<std::pair<QString, QCoro::Task<QList<std::int32_t>>>> lookups;
    for (const auto& name : systemProcessNames())
        lookups.emplace_back(name, pids(name));
    RunningProcessMap map;
    for (auto& [name, task] : lookups)
        map.insert(name, co_await std::move(task));
    co_return map;
}

QList<BlockingProcess> TimeMachineService::timeMachineBlockingProcesses(const QString& volumePath,
                                                                        const QString& statusOutput,
                                                                        const RunningProcessMap& runningProcesses) {
    QList<BlockingProcess> holders;
    auto appendAll = [&](const QStringList& names) {
        for (const auto& name : names) {
            for (const std::int32_t id : runningProcesses.value(name))
                holders.append(BlockingProcess{id, name, volumePath});
        }
    };
    if (!looksLikeStatus(statusOutput)) {
        // Unreadable status: every running backup daemon may be the holder.
        appendAll(backupProcessNames());
        return holders;
    }
    if (!isBackupActive(volumePath, statusOutput))
        return holders;
    appendAll(systemProcessNames());
    if (holders.isEmpty())
        holders.append(BlockingProcess{1, QStringLiteral("backupd"), volumePath});
    return holders;
}

TimeMachineDissentActivity TimeMachineService::dissentActivity(const QString& statusOutput, const QString& volumePath,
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
