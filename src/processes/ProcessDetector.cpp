#include "processes/ProcessDetector.h"

#include "platform/Platform.h"
#include "processes/CommandRunner.h"

#include <QSet>

#include <csignal>

namespace tovrin {

ProcessDetector::ProcessDetector(Platform& platform, ToolPaths tools)
    : m_platform(platform), m_tools(std::move(tools)) {}

QStringList ProcessDetector::lsofArguments(const QString& path) {
    return {QStringLiteral("+c0"), QStringLiteral("-F"), QStringLiteral("pcn"), path};
}

QCoro::Task<QList<BlockingProcess>> ProcessDetector::findBlockingProcesses(QString path) const {
    // lsof reads anything else as an option or silently switches to directory mode.
    if (!path.startsWith(QLatin1Char('/')))
        co_return QList<BlockingProcess>{};
    const QStringList arguments = lsofArguments(path);
    const ProcessRunResult result =
        co_await CommandRunner::run(m_tools.lsof, arguments, lsofTimeout, OutputCapture::standardOutput);
    if (result.launchError)
        co_return QList<BlockingProcess>{};
    // Exit status 1 also means "nothing found"; partial output of a timed-out run still counts.
    co_return parseFieldOutput(result.outputString());
}

bool ProcessDetector::isProcessRunning(std::int32_t pid) const { return m_platform.isProcessRunning(pid); }

QList<BlockingProcess> ProcessDetector::parseFieldOutput(const QString& text) {
    QList<BlockingProcess> processes;
    QSet<std::int32_t> reported;
    std::optional<std::int32_t> pid;
    QString name;
    const auto lines = QStringView(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const auto line : lines) {
        const QChar tag = line.front();
        const QStringView value = line.mid(1);
        if (tag == QLatin1Char('p')) {
            bool ok = false;
            const int parsed = value.toInt(&ok, 10);
            // Pids of 0 or below would name process groups if ever signalled.
            pid = (ok && parsed > 0) ? std::optional<std::int32_t>(parsed) : std::nullopt;
            name.clear();
        } else if (tag == QLatin1Char('c')) {
            name = value.toString();
        } else if (tag == QLatin1Char('n')) {
            if (!pid || reported.contains(*pid))
                continue;
            processes.append(BlockingProcess{*pid, name, value.toString()});
            reported.insert(*pid);
        }
    }
    return processes;
}

ProcessDetector& ProcessDetector::shared() {
    static ProcessDetector detector(Platform::live(), ToolPaths::current());
    return detector;
}

} // namespace tovrin
