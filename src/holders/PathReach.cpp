#include "holders/PathReach.h"

#include "support/PathCodec.h"
#include "support/UniqueFd.h"

#include <QCoroSignal>
#include <QFutureWatcher>
#include <QHash>
#include <QPromise>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tovrin::holders {

namespace {

// The folder a path is found in, which the caller must be able to search; empty for none.
QByteArray folderOf(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    const QByteArray bytes = encodePath(path);
    const qsizetype slash = bytes.lastIndexOf('/');
    return slash == 0 ? QByteArray("/") : bytes.left(slash);
}

// This thread alone takes the caller's identity for the file system: the raw calls, since glibc's
// would change every thread of the service. The capabilities that pass over permissions go too
// (setfsuid drops them, unless securebits say otherwise).
bool becomeCaller(const BusCaller& caller) {
    const std::vector<gid_t> groups(caller.groups.cbegin(), caller.groups.cend());
    if (::syscall(SYS_setgroups, groups.size(), groups.data()) != 0)
        return false;
    ::syscall(SYS_setfsgid, groups.front());
    if (gid_t(::syscall(SYS_setfsgid, -1)) != groups.front())
        return false;
    ::syscall(SYS_setfsuid, caller.uid);
    if (uid_t(::syscall(SYS_setfsuid, -1)) != caller.uid)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    data[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Whether the caller may look up names in `folder`, reached without a symbolic link (one put in
// the way meanwhile would answer for another folder).
bool searchable(const QByteArray& folder) {
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const UniqueFd fd(int(::syscall(SYS_openat2, AT_FDCWD, folder.constData(), &how, sizeof how)));
    if (fd.get() < 0)
        return false;
    const bool searched = ::syscall(SYS_faccessat2, fd.get(), "", X_OK, AT_EACCESS | AT_EMPTY_PATH) == 0;
    return searched;
}

// Run in a thread of its own, which ends with the caller's identity.
QList<bool> lookAs(const BusCaller& caller, const QList<QByteArray>& folders) {
    QList<bool> searched(folders.size(), false);
    if (!becomeCaller(caller))
        return searched;
    for (qsizetype i = 0; i < folders.size(); ++i)
        searched[i] = searchable(folders[i]);
    return searched;
}

} // namespace

QCoro::Task<QList<bool>> PathReach::reachable(std::optional<BusCaller> caller, QStringList paths) {
    const bool root = caller && caller->uid == 0;
    QList<bool> reached(paths.size(), root);
    // Without its groups the caller's identity cannot be taken: nothing is reached.
    if (!caller || root || caller->groups.isEmpty())
        co_return reached;
    // Paths in one folder share their answer.
    QList<QByteArray> folders;
    QList<qsizetype> folderAt(paths.size(), -1);
    QHash<QByteArray, qsizetype> known;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray folder = folderOf(paths[i]);
        if (folder.isEmpty())
            continue;
        const qsizetype at = known.value(folder, folders.size());
        if (at == folders.size()) {
            known.insert(folder, at);
            folders.append(folder);
        }
        folderAt[i] = at;
    }
    if (folders.isEmpty())
        co_return reached;
    // Held by the thread, which may outlive this object.
    const std::shared_ptr<std::atomic<int>> stuck = m_stuck;
    if (stuck->load() >= maxStuck)
        co_return reached;
    enum Phase { looking, ended, overdue };
    const auto phase = std::make_shared<std::atomic<int>>(looking);
    QPromise<QList<bool>> promise;
    QFuture<QList<bool>> future = promise.future();
    promise.start();
    // A thread of its own, not the pool's: it takes the caller's identity and ends with it. It is
    // not waited for: a look stuck on a drive holds nobody up.
    QThread* looker =
        QThread::create([caller = *caller, folders, stuck, phase, promise = std::move(promise)]() mutable {
            promise.addResult(lookAs(caller, folders));
            promise.finish();
            if (phase->exchange(ended) == overdue)
                stuck->fetch_sub(1);
        });
    QObject::connect(looker, &QThread::finished, looker, &QObject::deleteLater);
    looker->start();
    QFutureWatcher<QList<bool>> watcher;
    watcher.setFuture(future);
    const auto finished = co_await qCoro(&watcher, &QFutureWatcherBase::finished, timeLimit);
    if (!finished) {
        int still = looking;
        if (phase->compare_exchange_strong(still, overdue))
            stuck->fetch_add(1);
        co_return reached;
    }
    if (future.resultCount() == 0)
        co_return reached;
    const QList<bool> searched = future.result();
    for (qsizetype i = 0; i < paths.size(); ++i)
        reached[i] = folderAt[i] >= 0 && searched.value(folderAt[i]);
    co_return reached;
}

} // namespace tovrin::holders
