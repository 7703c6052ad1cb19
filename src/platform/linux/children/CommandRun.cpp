/*
 * Runs one command without blocking the event loop and delivers its output and status once.
 * start() checks the path, makes the pipes and launches the child; notifiers and timers then drive
 * readPipe(), checkExited(), onTimeout() and abandon(). The result is complete when m_terminated
 * is set and m_pendingPipes is zero, and m_resumed marks it as delivered. The object deletes
 * itself only when the result is delivered and the child is reaped, in whichever order these come.
 */
#include "platform/linux/children/CommandRun.h"

#include "platform/CommandRunner.h"
#include "platform/linux/kernel/Pidfd.h"
#include "support/PathCodec.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace tovrin {

namespace {

// Used only where no pidfd can be opened to announce the exit.
constexpr auto kExitPollInterval = std::chrono::milliseconds(10);

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Lives on the stack of launch(), which vfork keeps in place until the child has exec'd or exited.
struct ChildSetup {
    const ChildLaunch* launch;
    int execError; // written by the child when exec fails (memory is shared until exec)
};

// Runs in the child between vfork and exec, on the parent's memory: syscalls only, no allocation,
// and nothing written but `execError`.
[[noreturn]] __attribute__((noinline)) void execChild(ChildSetup* setup) {
    const ChildLaunch& launch = *setup->launch;
    // Handlers of the parent must not run here; ignored signals stay ignored, as a shell would leave them.
    struct sigaction action {};
    // Done while signals are still blocked, as inherited from launch(): a handler of the parent
    // run here would work on the parent's memory.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (::sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN &&
            action.sa_handler != SIG_DFL) {
            action.sa_handler = SIG_DFL;
            action.sa_flags = 0;
            ::sigaction(sig, &action, nullptr);
        }
    }
    // SIGPIPE is the exception to leaving ignored signals alone: a tool that writes to a closed
    // pipe should end as it would by default.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    // The child inherited a full mask, and exec would hand it on to the tool, which could then not
    // be stopped with SIGTERM. It is emptied only now that no parent handler is left.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);

    // The copies made by dup2 do not carry close-on-exec, so the tool keeps them while the
    // originals close at exec. A negative input leaves standard input as inherited.
    if ((launch.input >= 0 && ::dup2(launch.input, STDIN_FILENO) < 0) ||
        ::dup2(launch.output, STDOUT_FILENO) < 0 || ::dup2(launch.error, STDERR_FILENO) < 0) {
        setup->execError = errno;
        // _exit and not exit: the parent's exit handlers and stdio buffers are in this shared
        // memory and must not be run or flushed here.
        _exit(127);
    }
    rlimit limit{};
    // Only the soft limit is lowered, and never raised; the hard limit stays as it was.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > CommandRunner::childOpenFilesLimit) {
        limit.rlim_cur = CommandRunner::childOpenFilesLimit;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Descriptors opened elsewhere in the process without close-on-exec must not leak into tools.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    if (launch.environment)
        ::execve(launch.path, launch.argv, launch.environment);
    else
        ::execv(launch.path, launch.argv);
    // Reached only if exec failed, since a successful exec does not return.
    setup->execError = errno;
    _exit(127);
}

} // namespace

// The parent waits until the child has exec'd, sharing its memory meanwhile (as posix_spawn does),
// so launching stays cheap however large this process is; posix_spawn itself cannot lower the
// child's open-files limit.
pid_t CommandRun::launch(const ChildLaunch& child, int& error) {
    ChildSetup setup{&child, 0};
    sigset_t all, saved;
    // Blocked before vfork so that no handler runs in the child while it shares this memory. The
    // caller's own mask is put back once the child has its own image or has exited.
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved);
    const pid_t pid = ::vfork();
    if (pid == 0)
        execChild(&setup);
    // Two kinds of failure: a negative pid means there is no child, while a valid pid with a
    // nonzero error means that a child exists and the caller must still reap it.
    error = pid < 0 ? errno : setup.execError;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return pid;
}

CommandRun::CommandRun(QString executablePath, QStringList arguments, std::chrono::milliseconds timeout,
                       OutputCapture capture, OutputWatch watch, std::shared_ptr<OwnChildren> children)
    : m_executablePath(std::move(executablePath)), m_arguments(std::move(arguments)), m_timeout(timeout),
      m_capture(capture), m_watch(std::move(watch)), m_children(std::move(children)) {}

// Closes descriptors only; the child is neither signalled nor waited for here.
CommandRun::~CommandRun() {
    for (auto& pipe : m_pipes)
        closePipe(pipe);
    closeFd(m_pidFd);
}

void CommandRun::start() {
    if (!m_executablePath.startsWith(QLatin1Char('/'))) {
        launchFailed(QStringLiteral("The executable path is not absolute: %1").arg(m_executablePath));
        return;
    }
    const QByteArray path = encodePath(m_executablePath);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        launchFailed(errnoText(errno));
        return;
    }
    // access() runs only for a regular file, so errno is meaningful only then; a directory, for
    // instance, is reported as EACCES.
    if (!S_ISREG(info.st_mode) || ::access(path.constData(), X_OK) != 0) {
        launchFailed(errnoText(S_ISREG(info.st_mode) ? errno : EACCES));
        return;
    }

    // These arrays own the bytes that argv points into. They are all filled before the first
    // pointer is taken and must live until launch() returns.
    std::vector<QByteArray> argBytes;
    argBytes.reserve(size_t(m_arguments.size()) + 1);
    argBytes.push_back(path);
    for (const auto& argument : std::as_const(m_arguments))
        argBytes.push_back(encodePath(argument));
    std::vector<char*> argv;
    argv.reserve(argBytes.size() + 1);
    for (auto& bytes : argBytes)
        argv.push_back(bytes.data());
    // exec finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nullFd < 0) {
        launchFailed(errnoText(errno));
        return;
    }
    // A watcher of standard output needs the pipe even when the output is not to be kept.
    const bool captureOut = m_capture == OutputCapture::standardOutput || m_capture == OutputCapture::both ||
                            bool(m_watch.onStandardOutput);
    const bool captureErr = m_capture == OutputCapture::standardError || m_capture == OutputCapture::both;
    // A stream that is not captured goes to /dev/null.
    int childEnds[2] = {nullFd, nullFd};
    bool pipesOk = true;
    m_pipes[0].buffer = &m_collected.standardOutput;
    m_pipes[1].buffer = &m_collected.standardError;
    for (int i = 0; i < 2; ++i) {
        if (!(i == 0 ? captureOut : captureErr))
            continue;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            pipesOk = false;
            break;
        }
        // A read end that would block would stop the event loop on a quiet child.
        const int flags = ::fcntl(fds[0], F_GETFL);
        if (flags < 0 || ::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) {
            // close() may change errno, which is read for the error message after the loop.
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = error;
            pipesOk = false;
            break;
        }
        m_pipes[size_t(i)].fd = fds[0];
        childEnds[i] = fds[1];
    }
    auto closeChildEnds = [&] {
        for (int fd : childEnds) {
            if (fd != nullFd)
                ::close(fd);
        }
        ::close(nullFd);
    };

    // If the second pipe failed, the first is already open: its write end is closed here and its
    // read end by launchFailed().
    if (!pipesOk) {
        const int error = errno;
        closeChildEnds();
        launchFailed(errnoText(error));
        return;
    }

    const ChildLaunch setup{argv[0], argv.data(), nullptr, -1, childEnds[0], childEnds[1]};
    int spawnError = 0;
    const pid_t pid = launch(setup, spawnError);
    // The parent's write ends must go. With one still open here, the read end would never see end
    // of file and m_pendingPipes would not reach zero by itself.
    closeChildEnds();
    if (pid < 0) {
        launchFailed(errnoText(spawnError));
        return;
    }
    if (spawnError != 0) {
        // The child never reached the tool and has already exited.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        launchFailed(errnoText(spawnError));
        return;
    }

    m_pid = pid;
    // Registered only once the tool has started; checkExited() takes it off again when the child
    // is reaped.
    m_children->add(pid);
    m_pidFd = pidfdOpen(pid);
    if (m_pidFd >= 0) {
        m_exitNotifier = new QSocketNotifier(m_pidFd, QSocketNotifier::Read, this);
        connect(m_exitNotifier, &QSocketNotifier::activated, this, &CommandRun::checkExited);
    } else {
        m_exitPoll = new QTimer(this);
        m_exitPoll->setInterval(kExitPollInterval);
        connect(m_exitPoll, &QTimer::timeout, this, &CommandRun::checkExited);
        m_exitPoll->start();
    }

    for (auto& pipe : m_pipes) {
        if (pipe.fd < 0)
            continue;
        // Counted up here and down when a stream ends, so that output still in the pipe after the
        // exit is not lost.
        ++m_pendingPipes;
        pipe.notifier = new QSocketNotifier(pipe.fd, QSocketNotifier::Read, this);
        connect(pipe.notifier, &QSocketNotifier::activated, this, [this, &pipe] { readPipe(pipe); });
    }

    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    connect(m_timeoutTimer, &QTimer::timeout, this, &CommandRun::onTimeout);
    m_timeoutTimer->start(m_timeout);

    m_abandonTimer = new QTimer(this);
    m_abandonTimer->setSingleShot(true);
    connect(m_abandonTimer, &QTimer::timeout, this, &CommandRun::abandon);
    // Starts with the timeout but runs longer by abandonDelay, as the last resort if the child or
    // a pipe outlasts the signals.
    m_abandonTimer->start(m_timeout + CommandRunner::abandonDelay);

    // The child may have finished already; the notifiers will tell, but a quick look costs nothing.
    checkExited();
}

// Marks the run as ended and reaped, though there is no child to wait for, so that
// finishIfComplete() delivers the error and the object can be deleted.
void CommandRun::launchFailed(const QString& error) {
    m_collected.launchError = error;
    m_terminated = true;
    m_reaped = true;
    m_pendingPipes = 0;
    for (auto& pipe : m_pipes)
        closePipe(pipe);
    finishIfComplete();
}

void CommandRun::readPipe(CapturedPipe& pipe) {
    // An activation may still arrive for a pipe that has been closed.
    if (pipe.fd < 0)
        return;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(pipe.fd, chunk, sizeof chunk);
        if (n > 0) {
            if (m_resumed)
                continue;
            if (&pipe == &m_pipes[0] && m_watch.onStandardOutput) {
                m_watch.onStandardOutput(QByteArray(chunk, int(n)));
                // A single-shot timer is inactive once it has fired, so output that comes after
                // the timeout does not put off the kill. Both timers restart together to keep
                // their distance.
                if (m_watch.outputRestartsTimeout && m_timeoutTimer && m_timeoutTimer->isActive()) {
                    m_timeoutTimer->start(m_timeout);
                    m_abandonTimer->start(m_timeout + CommandRunner::abandonDelay);
                }
                if (m_capture != OutputCapture::standardOutput && m_capture != OutputCapture::both)
                    continue;
            }
            // If the limit were 1000 bytes with 900 held, a chunk of 300 would add 100 and set
            // outputTruncated.
            const qsizetype room = CommandRunner::captureLimit - pipe.buffer->size();
            if (n > room)
                m_collected.outputTruncated = true;
            // Past the limit the stream is still drained, so the child never blocks on a full pipe.
            if (room > 0)
                pipe.buffer->append(chunk, std::min<qsizetype>(n, room));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of file, or an error that ends the stream all the same.
        closePipe(pipe);
        --m_pendingPipes;
        finishIfComplete();
        return;
    }
}

void CommandRun::closePipe(CapturedPipe& pipe) {
    if (pipe.notifier) {
        // Disabled before the descriptor is closed, because its number may soon belong to another
        // file. Deletion is deferred since this can run inside the notifier's own signal. A second
        // call finds nothing left to do.
        pipe.notifier->setEnabled(false);
        pipe.notifier->deleteLater();
        pipe.notifier = nullptr;
    }
    closeFd(pipe.fd);
}

void CommandRun::checkExited() {
    if (m_reaped || m_pid <= 0)
        return;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(m_pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Zero means still running. A negative result means that the child cannot be waited for, so it
    // counts as gone, with no status recorded.
    if (r == 0)
        return;
    m_reaped = true;
    m_children->remove(m_pid);
    if (m_exitNotifier)
        m_exitNotifier->setEnabled(false);
    if (m_exitPoll)
        m_exitPoll->stop();
    closeFd(m_pidFd);
    // The abandon timer is left running on purpose: a descendant of the child may hold a pipe open
    // after the child's exit.
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    if (m_killTimer)
        m_killTimer->stop();
    if (!m_resumed) {
        // An exit with code 3 gives status 3; an end by SIGKILL gives status 9 with
        // terminatedBySignal set. After abandon() the result is already delivered, and the status
        // is dropped.
        if (r == m_pid && WIFEXITED(status)) {
            m_collected.terminationStatus = WEXITSTATUS(status);
        } else if (r == m_pid && WIFSIGNALED(status)) {
            m_collected.terminationStatus = WTERMSIG(status);
            m_collected.terminatedBySignal = true;
        }
        m_terminated = true;
        finishIfComplete();
    }
    deleteWhenDone();
}

void CommandRun::sendSignal(int signal) {
    // Once reaped, the pid may belong to another process.
    if (m_reaped)
        return;
    // Through the pidfd where possible: it cannot reach a recycled pid.
    if (m_pidFd >= 0)
        pidfdSendSignal(m_pidFd, signal);
    else
        ::kill(m_pid, signal);
}

void CommandRun::onTimeout() {
    if (m_reaped)
        return;
    // SIGTERM first gives the tool a chance to clean up; SIGKILL follows after killDelay unless
    // checkExited() has stopped the timer.
    m_collected.timedOut = true;
    sendSignal(SIGTERM);
    m_killTimer = new QTimer(this);
    m_killTimer->setSingleShot(true);
    connect(m_killTimer, &QTimer::timeout, this, &CommandRun::onKillDelay);
    m_killTimer->start(CommandRunner::killDelay);
}

void CommandRun::onKillDelay() {
    sendSignal(SIGKILL);
}

void CommandRun::abandon() {
    if (m_resumed)
        return;
    // The exit may be waiting unseen (a busy event loop); a status in hand is better than none.
    checkExited();
    if (m_resumed)
        return;
    // From here on the child counts as ended for the result, even if it still runs. The exit watch
    // stays on, so that checkExited() can reap it later.
    m_terminated = true;
    for (auto& pipe : m_pipes) {
        if (pipe.fd >= 0) {
            closePipe(pipe);
            --m_pendingPipes;
        }
    }
    m_pendingPipes = 0;
    finishIfComplete();
    // A child that is still there was already sent SIGKILL; it is reaped when it goes.
    deleteWhenDone();
}

void CommandRun::finishIfComplete() {
    if (m_resumed || !m_terminated || m_pendingPipes > 0)
        return;
    // Set before complete(), so that a call back into this object cannot deliver a second time;
    // m_collected is moved out and must not be used afterwards.
    m_resumed = true;
    if (m_abandonTimer)
        m_abandonTimer->stop();
    for (auto& pipe : m_pipes)
        closePipe(pipe);
    m_result.complete(std::move(m_collected));
    deleteWhenDone();
}

void CommandRun::deleteWhenDone() {
    // Called from both sides, as either condition may be met last. deleteLater() is needed because
    // the callers are still running in this object's methods.
    if (m_resumed && m_reaped)
        deleteLater();
}

} // namespace tovrin
