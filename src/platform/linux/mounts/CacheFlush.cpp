#include "platform/linux/mounts/CacheFlush.h"

#include "platform/ProcessRoles.h"
#include "platform/linux/children/MemorySharingChild.h"
#include "platform/linux/kernel/Pidfd.h"
#include "platform/linux/mounts/WritebackCounters.h"
#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QFile>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovrin {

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

// The child: system calls only, on nothing but the directory, so that a child left waiting does
// not keep the caller's pipes open. A fresh descriptor's syncfs reports every writeback error of
// the file system not yet reported to anyone, including those of background writeback before this
// eject.
__attribute__((no_sanitize_address)) int flushInChild(void* argument) {
    const int dir = *static_cast<const int*>(argument);
    MemorySharingChild::keepOnly(kCacheFlushName, dir);
    const long flushed = ::syscall(SYS_syncfs, dir);
    ::syscall(SYS_exit, flushed == 0 ? 0 : 1);
    return 0;
}

// Without the flush there is no learning whether the data was written: the unmount would write it
// unchecked.
CacheFlush::Outcome notStarted(int error) {
    const QString system = QString::fromLocal8Bit(std::strerror(error));
    return {CacheFlush::Outcome::Kind::unchecked,
            QStringLiteral("its cached data could not be written out (%1)").arg(system),
            EjectRefusal::Reason::flushNotStarted, -1, system};
}

} // namespace

CacheFlush::Outcome CacheFlush::run(const MountEntry& mount, dev_t device,
                                    const std::function<void(const CacheProgress&)>& writing,
                                    std::chrono::milliseconds stall, Clock::time_point giveUpAt) {
    UniqueFd dir(
        ::open(encodePath(mount.target).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!dir.isOpen())
        return {}; // the unmount flushes as well; it just cannot be watched
    // The flush runs in a child: a drive that stopped can leave it stuck in the kernel, and then
    // only the child waits, not this tool (nor whoever waits for the tool).
    const int number = dir.get();
    int error = 0;
    MemorySharingChild flush = MemorySharingChild::start(&flushInChild, &number, sizeof number, error);
    if (flush.pid < 0)
        return notStarted(error);
    const pid_t child = flush.pid;
    dir.reset(); // the child has its own
    // Woken the moment the flush ends, not at the next poll: an idle volume's flush takes a
    // millisecond.
    const UniqueFd exited(pidfdOpen(child));

    const auto start = Clock::now();
    auto lastProgress = start;
    auto lastReport = start;
    bool reported = false;
    std::optional<quint64> written = writtenSectors(device);
    WritebackCounters counters(device);
    counters.read(start, written);
    for (;;) {
        // Ended (or gone some other way): its stack is free again.
        int status = 0;
        if (const pid_t ended = ::waitpid(child, &status, WNOHANG); ended != 0) {
            flush.release();
            if (ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                // Whatever the counters say of others' data, none of this file system's is left.
                if (reported) {
                    CacheProgress done = counters.read(Clock::now(), writtenSectors(device));
                    done.left = 0;
                    done.exact = true;
                    writing(done);
                }
                return {};
            }
            // A child reaped by someone else tells nothing: that is not "written".
            if (ended == child)
                return {Outcome::Kind::writeError,
                        QStringLiteral("some of its cached data could not be written to the drive"),
                        EjectRefusal::Reason::flushFailed,
                        -1,
                        {}};
            return {Outcome::Kind::writeError,
                    QStringLiteral("whether its cached data was written could not be learnt"),
                    EjectRefusal::Reason::flushUnknown,
                    -1,
                    {}};
        }
        const auto now = Clock::now();
        const std::optional<quint64> nowWritten = writtenSectors(device);
        if (nowWritten != written) {
            written = nowWritten;
            lastProgress = now;
        }
        // Without counters there is no telling slow from stuck: wait the limit from the start.
        const bool stalled = now - lastProgress >= stall;
        if (stalled || now >= giveUpAt) {
            flush.abandon();
            if (!stalled)
                return {Outcome::Kind::stalled,
                        QStringLiteral(
                            "the drive was still taking its cached data when the time allowed ran out"),
                        EjectRefusal::Reason::outOfTime,
                        -1,
                        {}};
            const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(stall).count();
            return {Outcome::Kind::stalled,
                    QStringLiteral("the drive took no data for %1 s while its cached data was being written")
                        .arg(seconds),
                    EjectRefusal::Reason::noProgress,
                    seconds,
                    {}};
        }
        // Also while the drive takes nothing: what is left is worth seeing then most.
        if (now - start >= kQuietStart && now - lastReport >= kReportEvery) {
            writing(counters.read(now, nowWritten));
            lastReport = now;
            reported = true;
        }
        if (exited.isOpen()) {
            pollfd wait{exited.get(), POLLIN, 0};
            ::poll(&wait, 1, int(kPoll.count()));
        } else {
            ::usleep(useconds_t(std::chrono::duration_cast<std::chrono::microseconds>(kPoll).count()));
        }
    }
}

} // namespace tovrin
