#pragma once

#include "platform/CommandRunner.h"
#include "platform/ProcessRunResult.h"
#include "support/Completion.h"

#include <QObject>
#include <QStringList>

#include <sys/types.h>

#include <array>
#include <chrono>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace tovrin {

// A program to start as a child, and where its standard streams go.
struct ChildLaunch {
    const char* path;
    char* const* argv;
    char* const* environment = nullptr; // this process's own when null
    int input = -1;                     // this process's own when negative
    int output = -1;
    int error = -1;
};

// One child process from launch to reaping: collects its captured output, enforces the time limit,
// and completes `result` exactly once. Deletes itself once the result is out and the child reaped.
class CommandRun : public QObject {
    Q_OBJECT
public:
    CommandRun(QString executablePath, QStringList arguments, std::chrono::milliseconds timeout,
               OutputCapture capture, OutputWatch watch, std::shared_ptr<OwnChildren> children);
    ~CommandRun() override;

    // Launches the child. The result may already be complete when this returns (launch failure).
    void start();
    // How this program starts every other program: the child gets default signal handlers, an
    // empty signal mask, at most CommandRunner::childOpenFilesLimit open files and none of this
    // process's other descriptors. Its pid, or -1; `error` is set when it could not be started
    // (a child that failed to exec has already exited, and is still to be reaped).
    static pid_t launch(const ChildLaunch& child, int& error);
    Completion<ProcessRunResult> result() const { return m_result; }

private:
    struct CapturedPipe {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
        QByteArray* buffer = nullptr;
    };

    void launchFailed(const QString& error);
    void readPipe(CapturedPipe& pipe);
    void closePipe(CapturedPipe& pipe);
    void checkExited();
    void onTimeout();
    void onKillDelay();
    void abandon();
    void sendSignal(int signal);
    void finishIfComplete();
    void deleteWhenDone();

    QString m_executablePath;
    QStringList m_arguments;
    std::chrono::milliseconds m_timeout;
    OutputCapture m_capture;
    OutputWatch m_watch;
    std::shared_ptr<OwnChildren> m_children;

    Completion<ProcessRunResult> m_result;
    ProcessRunResult m_collected;

    pid_t m_pid = -1;
    int m_pidFd = -1;
    QSocketNotifier* m_exitNotifier = nullptr;
    QTimer* m_exitPoll = nullptr; // only where pidfd is unavailable
    QTimer* m_timeoutTimer = nullptr;
    QTimer* m_killTimer = nullptr;
    QTimer* m_abandonTimer = nullptr;
    std::array<CapturedPipe, 2> m_pipes;
    int m_pendingPipes = 0;
    bool m_terminated = false; // the process ended, or is treated as ended
    bool m_reaped = false;
    bool m_resumed = false;
};

} // namespace tovrin
