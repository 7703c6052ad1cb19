#pragma once

#include "processes/BlockingProcess.h"
#include "processes/ToolPaths.h"

#include <QCoroTask>
#include <QList>

#include <chrono>

namespace tovrin {

class Platform;

// Finds the processes that hold files open on a volume (through lsof's field output) and tells
// whether a process still exists. Stateless; calls may overlap.
class ProcessDetector {
public:
    static constexpr std::chrono::milliseconds lsofTimeout{10000};

    ProcessDetector(Platform& platform, ToolPaths tools);

    // Empty when nothing holds the volume or the tool could not be run.
    QCoro::Task<QList<BlockingProcess>> findBlockingProcesses(QString path) const;
    bool isProcessRunning(std::int32_t pid) const;

    // lsof -F output: each pid once, with its first file, in output order.
    static QList<BlockingProcess> parseFieldOutput(const QString& text);
    static QStringList lsofArguments(const QString& path);

    static ProcessDetector& shared();

private:
    Platform& m_platform;
    ToolPaths m_tools;
};

} // namespace tovrin
