#pragma once

#include "platform/OwnChildren.h"
#include "platform/ProcessRunResult.h"

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tovrin {

// Runs an external tool as a child process with a time limit. The result comes back exactly once,
// after the child has ended and every captured pipe has reached end of file, or at once when the
// launch fails. At the timeout the child gets SIGTERM, 2 s later SIGKILL; 6 s after the timeout the
// run is abandoned with whatever was read (a grandchild may still hold a pipe open).
//
// Call it from a thread with a running event loop: pipes, the child's exit and the timers are all
// watched there, and no thread ever blocks on them.
// Following a child's standard output as it comes, for tools that report progress.
struct OutputWatch {
    // Each chunk of standard output as it arrives, on the runner's thread.
    std::function<void(const QByteArray&)> onStandardOutput;
    // Output restarts the time limit: the limit is then for a tool that stopped making progress.
    bool outputRestartsTimeout = false;
};

class CommandRunner {
public:
    // `children` records what this runner starts; several runners may share one record.
    explicit CommandRunner(std::shared_ptr<OwnChildren> children = std::make_shared<OwnChildren>());

    static constexpr std::chrono::milliseconds killDelay{2000};
    static constexpr std::chrono::milliseconds abandonDelay{6000};
    // Children start with at most this soft limit on open files (some tools close every possible
    // descriptor at start, which is slow under a high limit).
    static constexpr unsigned long childOpenFilesLimit = 1024;
    // Each captured stream keeps at most this much; a tool that prints more is misbehaving.
    static constexpr qsizetype captureLimit = qsizetype{16} * 1024 * 1024;

    QCoro::Task<ProcessRunResult> run(QString executablePath, QStringList arguments,
                                      std::chrono::milliseconds timeout, OutputCapture capture,
                                      OutputWatch watch = {}) const;

    // A tool this runner started and has not reaped yet.
    bool isOwnChild(pid_t pid) const { return m_children->contains(pid); }

private:
    // Shared with the runs, which outlive the runner until their child is reaped.
    std::shared_ptr<OwnChildren> m_children;
};

} // namespace tovrin
