/*
 * Waits for a child's end from the application's event loop and then runs a callback. The request
 * is queued to the application object's thread, where a pidfd notifier, or a timer if no pidfd can
 * be had, calls the same finish step until the child is gone.
 */
#include "platform/linux/children/ChildReaper.h"

#include "platform/linux/kernel/Pidfd.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace tovrin {

namespace {

// Once it has ended: whether it is gone now (reaped here, or by nobody else's wait).
bool reaped(pid_t child) {
    // waitpid gives 0 while the child runs, its pid when reaped here, and -1 when there is no such
    // child left to wait for; the last two both count as gone.
    pid_t ended = 0;
    do {
        ended = ::waitpid(child, nullptr, WNOHANG);
    } while (ended < 0 && errno == EINTR);
    return ended != 0;
}

constexpr auto kPollWithoutPidfd = std::chrono::milliseconds(500);

} // namespace

void reapWhenEnded(pid_t child, std::function<void()> afterwards) {
    QCoreApplication* application = QCoreApplication::instance();
    // Here `afterwards` is not run either.
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [child, afterwards = std::move(afterwards), application] {
            // Shared by the copies of `finish`: the watch lives on until deleteLater() takes
            // effect and may fire again, and the flag keeps `afterwards` to one run.
            const auto over = std::make_shared<bool>(false);
            const auto finish = [child, afterwards, over](QObject* watch) {
                if (*over || !reaped(child))
                    return;
                *over = true;
                watch->deleteLater();
                if (afterwards)
                    afterwards();
            };
            const int pidFd = pidfdOpen(child);
            if (pidFd >= 0) {
                auto* notifier = new QSocketNotifier(pidFd, QSocketNotifier::Read, application);
                QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                                 [notifier, finish] { finish(notifier); });
                // The descriptor has to stay open as long as the notifier watches it, so it is
                // closed when the notifier is destroyed.
                QObject::connect(notifier, &QObject::destroyed, [pidFd] { ::close(pidFd); });
                // The child may have ended before the watch was set up.
                finish(notifier);
                return;
            }
            auto* poll = new QTimer(application);
            QObject::connect(poll, &QTimer::timeout, poll, [poll, finish] { finish(poll); });
            poll->start(kPollWithoutPidfd);
            finish(poll);
        },
        Qt::QueuedConnection);
}

} // namespace tovrin
