#pragma once

#include "platform/HolderScan.h"
#include "processes/HolderReport.h"
#include "processes/ToolPaths.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QList>

#include <chrono>

namespace tovrin {

class CommandRunner;
class Processes;

// Finds the processes that hold files open on a volume (through lsof's field output) and tells
// whether a process still exists. Stateless; calls may overlap.
class ProcessDetector {
    Q_DECLARE_TR_FUNCTIONS(ProcessDetector)

public:
    static constexpr std::chrono::milliseconds lsofTimeout{10000};

    // `runner` starts lsof, and knows the other tools this program runs (never holders).
    ProcessDetector(Processes& platform, const CommandRunner& runner, ToolPaths tools,
                    std::chrono::milliseconds timeout = lsofTimeout);

    // The holders, and whether the look saw every process.
    QCoro::Task<HolderReport> detectHolders(QString path) const;
    // The holders alone; empty when nothing was found or the look failed.
    QCoro::Task<QList<BlockingProcess>> findBlockingProcesses(QString path) const;
    bool isProcessRunning(ProcessIdentity process) const;

    // Gives each process the identity it has now (pid and start time) and marks this program's
    // ancestors; drops processes that have ended and this program's own (itself, the tools it
    // runs and their children). Entries for pid 1 and below are left as they are.
    QList<BlockingProcess> identify(QList<BlockingProcess> processes, int limit = -1,
                                    int* omitted = nullptr) const;

    // The two ways of looking (an absolute path): one pass through /proc, or lsof.
    QCoro::Task<HolderReport> detectHoldersInProc(QString path) const;
    QCoro::Task<HolderReport> detectHoldersWithLsof(QString path) const;
    // What a look through /proc found, as a report.
    HolderReport reportOf(const HolderScan& scan) const;
    bool looksThroughProc() const { return m_tools.holderLookup == ToolPaths::HolderLookup::proc; }

    // lsof -F output: each pid once, with its first file, in output order.
    static QList<BlockingProcess> parseFieldOutput(const QString& text);
    static QStringList lsofArguments(const QString& path);

private:
    bool isThisProgram(pid_t pid) const;
    // Why a look that could not read every process is incomplete.
    static QString otherUsersUnseen();

    Processes& m_processes;
    const CommandRunner& m_runner;
    ToolPaths m_tools;
    std::chrono::milliseconds m_timeout;
};

} // namespace tovrin
