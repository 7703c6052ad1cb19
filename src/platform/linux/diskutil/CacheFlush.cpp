#include "platform/linux/diskutil/CacheFlush.h"

#include "platform/linux/Pidfd.h"
#include "support/PathCodec.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tovrin::diskutil {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(100);
constexpr auto kQuietStart = std::chrono::seconds(1); // a quick flush says nothing
constexpr auto kReportEvery = std::chrono::seconds(1);

// Sectors the device has finished writing; absent when the counters cannot be read.
std::optional<quint64> writtenSectors(dev_t device) {
    QFile stat(QStringLiteral("/sys/dev/block/%1:%2/stat").arg(major(device)).arg(minor(device)));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    if (fields.size() < 7)
        return std::nullopt;
    bool ok = false;
    const quint64 sectors = fields[6].toULongLong(&ok);
    return ok ? std::optional<quint64>(sectors) : std::nullopt;
}

} // namespace

QString CacheFlush::run(const MountEntry& mount, dev_t device, const std::function<void()>& writing,
                        std::chrono::milliseconds stall) {
    const int dir =
        ::open(encodePath(mount.target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir < 0)
        return {}; // the unmount flushes as well; it just cannot be watched
    // The flush runs in a child: a drive that stopped can leave it stuck in the kernel, and then
    // only the child waits, not this tool (nor whoever waits for the tool).
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(dir);
        return {};
    }
    if (child == 0) {
        // Nothing but the directory: a child left waiting must not keep our caller's pipes open.
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            ::dup2(null, fd);
        ::dup2(dir, 3);
        ::close_range(4, ~0U, 0);
        _exit(::syncfs(3) == 0 ? 0 : 1);
    }
    ::close(dir);
    // Woken the moment the flush ends, not at the next poll: an idle volume's flush takes a
    // millisecond.
    const int exited = pidfdOpen(child);
    const auto closeExited = qScopeGuard([exited] {
        if (exited >= 0)
            ::close(exited);
    });

    const auto start = Clock::now();
    auto lastProgress = start;
    auto lastReport = start;
    std::optional<quint64> written = writtenSectors(device);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR))
            return {};
        const auto now = Clock::now();
        const std::optional<quint64> nowWritten = writtenSectors(device);
        if (nowWritten != written) {
            written = nowWritten;
            lastProgress = now;
        }
        // Without counters there is no telling slow from stuck: wait the limit from the start.
        if (now - lastProgress >= stall) {
            ::kill(child, SIGKILL); // takes effect once the kernel lets go
            // Reaped whenever that is: a long-lived caller must not collect zombies.
            std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
            return QStringLiteral("the drive took no data for %1 s while its cached data was being written")
                .arg(std::chrono::duration_cast<std::chrono::seconds>(stall).count());
        }
        if (now - start >= kQuietStart && now - lastReport >= kReportEvery && lastProgress > lastReport) {
            writing();
            lastReport = now;
        }
        if (exited >= 0) {
            pollfd wait{exited, POLLIN, 0};
            ::poll(&wait, 1, int(kPoll.count()));
        } else {
            ::usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(kPoll).count()));
        }
    }
}

} // namespace tovrin::diskutil
