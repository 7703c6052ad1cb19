#include "diskutil/EjectCommand.h"

#include "platform/CommandRunner.h"
#include "platform/linux/DesktopModule.h"
#include "platform/linux/LinuxPlatform.h"
#include "platform/linux/eject/DirectEjector.h"
#include "platform/linux/mounts/CacheFlush.h"
#include "platform/linux/mounts/FrozenFileSystem.h"
#include "platform/linux/mounts/LostWrites.h"
#include "platform/linux/mounts/MountTable.h"
#include "platform/linux/proc/MountNamespaces.h"
#include "processes/ProcessDetector.h"
#include "processes/ProcessTerminator.h"
#include "support/PathCodec.h"
#include "volumes/ExternalMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <memory>

#include <unistd.h>

namespace tovrin::diskutil {

namespace {

constexpr int kUsage = 2;
// Only against holders that come back as fast as they are ended (a program that restarts itself
// on the volume): enough for tens of thousands of them.
constexpr int kForceRounds = 1000;

using Kind = EjectRefusal::Kind;
using Outcome = EjectCommand::Outcome;

Outcome usage() {
    return {kUsage, std::nullopt, {}};
}

Outcome refused(EjectRefusal refusal) {
    return {1, std::move(refusal), {}};
}

// A refusal with its facts: always the path, and what `fill` adds.
EjectRefusal refusal(Kind kind, const QString& path, const std::function<void(EjectRefusal&)>& fill = {}) {
    EjectRefusal r;
    r.kind = kind;
    r.path = path;
    if (fill)
        fill(r);
    return r;
}

// A refusal, and the tool's line for people.
struct Problem {
    EjectRefusal refusal;
    QString why;
};

// One line, and nothing a terminal would act on.
QString oneLine(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return terminalText(out);
}

QString executableOf(const BlockingProcess& process) {
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process.pid));
    return exe.isEmpty() ? process.name : exe;
}

} // namespace

QString EjectCommand::busyHolderLine(const QString& mountPath, int pid, const QString& executable) {
    return QStringLiteral("Unmount of \"%1\" failed: dissented by PID %2 (%3)")
        .arg(oneLine(mountPath))
        .arg(pid)
        .arg(oneLine(executable).replace(QLatin1Char(')'), QLatin1Char(']')));
}

namespace {

// A file system mounted over the volume at its path: an unmount there would take that one, not
// the volume, and the volume cannot go while it is there.
std::optional<Problem> coverProblem(const std::vector<MountEntry>& table, const MountEntry& mount) {
    const std::vector<MountEntry> covers = MountTable::coversOf(table, mount);
    if (covers.empty())
        return std::nullopt;
    const MountEntry& cover = covers.back();
    const bool ownFolder = cover.devno == mount.devno;
    const QString what = ownFolder
                             ? QStringLiteral("its own folder \"%1\"").arg(oneLine(cover.root))
                             : QStringLiteral("%1 \"%2\"").arg(oneLine(cover.fsType), oneLine(cover.source));
    const QString command = QStringLiteral("umount \"%1\"").arg(oneLine(mount.target));
    return Problem{refusal(Kind::mountInside, mount.target,
                           [&](EjectRefusal& r) {
                               r.reason = EjectRefusal::Reason::covered;
                               if (ownFolder) {
                                   r.coverFolder = cover.root;
                               } else {
                                   r.coverType = cover.fsType;
                                   r.coverSource = cover.source;
                               }
                               r.command = command;
                           }),
                   QStringLiteral("\"%1\" is covered by %2, mounted over it; unmount that first (%3)")
                       .arg(oneLine(mount.target), what, command)};
}

// A frozen file system stays frozen, and alive, once unmounted: it is thawed first. Where this user
// may not read the device, root's holder service tells.
std::optional<Problem> frozenProblem(const MountEntry& mount, const EjectCommand::Desktop& desktop) {
    std::optional<bool> frozen = isFrozen(mount);
    if (!frozen && freezeIsTold(mount) && desktop && ::geteuid() != 0) {
        if (DesktopModule* service = desktop->moduleForSystemBus())
            frozen = service->frozenSeenByService(mount.target);
    }
    if (!frozen.value_or(false))
        return std::nullopt;
    const QString command = QStringLiteral("fsfreeze -u \"%1\"").arg(oneLine(mount.target));
    return Problem{refusal(Kind::frozen, mount.target, [&](EjectRefusal& r) { r.command = command; }),
                   QStringLiteral("it is frozen (fsfreeze), and unmounted so it would stay frozen "
                                  "with no mount to thaw it from; thaw it first (%1)")
                       .arg(command)};
}

// What, besides the mount at `path`, keeps its file system alive or the unmount from working:
// something mounted over it, the same file system mounted elsewhere (bind mounts included), or a
// mount inside it.
std::optional<Problem> otherMountProblem(LinuxPlatform& platform, const MountEntry& mount, dev_t device) {
    const auto current = platform.mountTable();
    const std::vector<MountEntry>& table = *current;
    if (auto covered = coverProblem(table, mount))
        return covered;
    for (const auto& other : table) {
        if (other.id != mount.id && platform.blockDevice(other) == device)
            return Problem{refusal(Kind::mountedElsewhere, mount.target,
                                   [&](EjectRefusal& r) { r.otherPath = other.target; }),
                           QStringLiteral("\"%1\" is also mounted at \"%2\"")
                               .arg(oneLine(mount.target), oneLine(other.target))};
    }
    const QString inside = mount.target + QLatin1Char('/');
    for (const auto& other : table) {
        if (other.target.startsWith(inside))
            return Problem{refusal(Kind::mountInside, mount.target,
                                   [&](EjectRefusal& r) {
                                       r.reason = EjectRefusal::Reason::inside;
                                       r.otherPath = other.target;
                                   }),
                           QStringLiteral("\"%1\" has \"%2\" mounted inside it")
                               .arg(oneLine(mount.target), oneLine(other.target))};
    }
    return std::nullopt;
}

QString startedByLine(const BlockingProcess& process) {
    return oneLine(startedTovrinText(process)) + QStringLiteral(" is using the volume");
}

EjectRefusal startedBy(const QString& path, const BlockingProcess& process) {
    return refusal(Kind::busy, path, [&](EjectRefusal& r) {
        r.reason = EjectRefusal::Reason::startedTovrin;
        r.process = process.identity();
        r.processName = process.name;
    });
}

} // namespace

QCoro::Task<Outcome> EjectCommand::run(QStringList arguments, Desktop desktop, Lines say, Progress progress) {
    const QString usageText = QStringLiteral("usage: tovrin-diskutil eject [force] <absolute mount path>");
    if (arguments.isEmpty()) {
        say(QStringLiteral("tovrin-diskutil: missing command; %1").arg(usageText));
        co_return usage();
    }
    if (arguments.value(0) != QLatin1String("eject")) {
        say(QStringLiteral("tovrin-diskutil: unknown command \"%1\"; %2")
                .arg(oneLine(arguments.value(0)), usageText));
        co_return usage();
    }
    arguments.removeFirst();
    const bool force = arguments.value(0) == QLatin1String("force") && arguments.size() == 2;
    if (force)
        arguments.removeFirst();
    if (arguments.size() != 1) {
        say(QStringLiteral("tovrin-diskutil: expected one mount path; %1").arg(usageText));
        co_return usage();
    }
    co_return co_await eject(arguments.first(), force, std::move(desktop), std::move(say),
                             std::move(progress));
}

QCoro::Task<Outcome> EjectCommand::eject(QString given, bool force, Desktop desktop, Lines say,
                                         Progress progress, std::shared_future<void> deviceReads) {
    if (!given.startsWith(QLatin1Char('/'))) {
        say(QStringLiteral("tovrin-diskutil: the path \"%1\" is not absolute").arg(oneLine(given)));
        co_return usage();
    }
    const QString path = QDir::cleanPath(given);
    const auto failed = [&say, &path](const QString& why) {
        say(QStringLiteral("Unmount of \"%1\" failed: %2").arg(oneLine(path), why));
    };
    LinuxPlatform::Options options;
    options.watchMounts = false;
    options.desktop = desktop;
    LinuxPlatform platform(options);
    const std::optional<MountEntry> found = platform.volumeMountAt(*platform.mountTable(), path);
    if (!found) {
        failed(QStringLiteral("nothing is mounted there"));
        co_return refused(refusal(Kind::notMounted, path));
    }
    // Only what Tovrin itself offers: never the system's own file systems, whatever is asked.
    const std::optional<ExternalMount> external = ExternalMount::of(platform, *found);
    if (!external) {
        say(QStringLiteral("\"%1\" is not an external volume").arg(oneLine(path)));
        co_return refused(refusal(Kind::notExternal, path));
    }
    const MountEntry& mount = external->mount;
    const dev_t device = external->device;
    if (const auto problem = otherMountProblem(platform, mount, device)) {
        failed(problem->why);
        co_return refused(problem->refusal);
    }
    if (const auto frozen = frozenProblem(mount, desktop)) {
        failed(frozen->why);
        co_return refused(frozen->refusal);
    }

    const CommandRunner runner;
    const ProcessDetector detector(platform, runner, ToolPaths::fromEnvironment());
    QList<BlockingProcess> ended;
    if (force) {
        // Quit what holds it (politely, then by force), then unmount as usual: never lazily. A
        // holder may have started children on the volume before it went, so look again.
        // A look lists a bounded number: rounds go on until none is left, or a round ended none of
        // those it found (the unmount then says who holds it).
        const ProcessTerminator terminator(platform);
        QSet<QPair<pid_t, quint64>> previous;
        const auto key = [](const BlockingProcess& p) { return QPair<pid_t, quint64>{p.pid, p.startTime}; };
        for (int round = 0; round < kForceRounds; ++round) {
            const QList<BlockingProcess> holders = co_await detector.findBlockingProcesses(path);
            if (holders.isEmpty())
                break;
            QSet<QPair<pid_t, quint64>> found;
            // Nothing is ended while one that cannot be is there: the eject would fail anyway.
            for (const auto& holder : holders) {
                if (holder.startedTovrin) {
                    failed(startedByLine(holder));
                    co_return refused(startedBy(path, holder));
                }
                found.insert(key(holder));
            }
            if (found == previous)
                break;
            previous = std::move(found);
            QSet<QPair<pid_t, quint64>> survived;
            for (const BlockingProcess& survivor : co_await terminator.terminate(holders, true))
                survived.insert(key(survivor));
            for (const BlockingProcess& holder : holders) {
                if (!survived.contains(key(holder)))
                    ended.append(holder);
            }
        }
    }

    std::chrono::milliseconds stallLimit = CacheFlush::stallLimit;
    if (const int seconds = qEnvironmentVariableIntValue("TOVRIN_DISKUTIL_STALL_LIMIT"); seconds > 0)
        stallLimit = std::chrono::seconds(seconds);
    using Flush = CacheFlush::Outcome::Kind;
    const CacheFlush::Outcome flush = CacheFlush::run(mount, device, progress, stallLimit);
    // Left mounted after a write error: what is still readable can be copied elsewhere, and nothing
    // is done to the drive without the user's word.
    const auto lost = [&failed, &path](const QString& why, EjectRefusal::Reason reason, qint64 count) {
        failed(QStringLiteral(
                   "%1: data may be lost. Check the drive (fsck) before using it again; it is still mounted")
                   .arg(why));
        return refused(refusal(Kind::writeError, path, [&](EjectRefusal& r) {
            r.reason = reason;
            r.count = count;
        }));
    };
    const auto fromFlush = [&path, &flush](Kind kind) {
        return refusal(kind, path, [&](EjectRefusal& r) {
            r.reason = flush.reason;
            r.count = flush.count;
            r.system = flush.system;
        });
    };
    const LostWrites lostWrites;
    switch (flush.kind) {
    case Flush::written:
        // The kernel tells a write error to the first flush that asks: one before this (an earlier
        // eject, another program's sync) may have taken it.
        if (const std::optional<LostWrites::Lost> earlier = lostWrites.lostSince(mount))
            co_return lost(earlier->why, earlier->reason, earlier->count);
        break;
    case Flush::stalled:
        failed(QStringLiteral("%1; it is still mounted").arg(flush.why));
        co_return refused(fromFlush(Kind::stalled));
    case Flush::writeError:
        lostWrites.recordFailedFlush(mount);
        co_return lost(flush.why, flush.reason, flush.count);
    case Flush::unchecked:
        failed(QStringLiteral("%1; it is still mounted").arg(flush.why));
        co_return refused(fromFlush(Kind::failed));
    }

    std::unique_ptr<Ejector> ejector;
    if (DesktopModule* module = desktop ? desktop->moduleForSystemBus() : nullptr)
        ejector = module->udisksEjector(mount);
    if (!ejector)
        ejector = std::make_unique<DirectEjector>();

    // A read of the device that an unmount and a release overtook would find it gone, or keep a
    // loop device from detaching.
    if (deviceReads.valid())
        deviceReads.wait_for(deviceReadsLimit);
    // Looked at again last: an unmount at the path takes whatever is on top, and a freeze meanwhile
    // would outlive the unmount.
    for (const auto& problem : {coverProblem(*platform.mountTable(), mount), frozenProblem(mount, desktop)}) {
        if (problem) {
            failed(problem->why);
            co_return refused(problem->refusal);
        }
    }
    using Unmount = UnmountOutcome::Kind;
    const UnmountOutcome outcome = ejector->unmount(mount);
    switch (outcome.kind) {
    case Unmount::unmounted:
        break;
    case Unmount::busy: {
        const QList<BlockingProcess> holders = co_await detector.findBlockingProcesses(path);
        if (holders.isEmpty()) {
            if (const QList<KernelHold> holds = platform.kernelHolds(path); !holds.isEmpty()) {
                QStringList named;
                for (const KernelHold& hold : holds) {
                    const QString release = hold.releaseCommand();
                    named.append(
                        release.isEmpty()
                            ? hold.description()
                            : QStringLiteral("%1 (release it: %2)").arg(hold.description(), release));
                }
                failed(QStringLiteral("the system keeps it in use: %1")
                           .arg(oneLine(named.join(QStringLiteral("; ")))));
                co_return refused(
                    refusal(Kind::heldByKernel, path, [&](EjectRefusal& r) { r.holds = holds; }));
            }
            failed(QStringLiteral("the volume is in use (%1)").arg(oneLine(outcome.message)));
            co_return refused(refusal(Kind::busy, path, [&](EjectRefusal& r) {
                r.reason = EjectRefusal::Reason::inUse;
                r.system = outcome.message;
            }));
        }
        const BlockingProcess& first = holders.first();
        if (first.startedTovrin) {
            failed(startedByLine(first));
            co_return refused(startedBy(path, first));
        }
        const QString executable = executableOf(first);
        say(busyHolderLine(path, first.pid, executable));
        co_return refused(refusal(Kind::busy, path, [&](EjectRefusal& r) {
            r.process = first.identity();
            r.processName = executable;
        }));
    }
    case Unmount::notMounted:
        // Unmounted meanwhile (another eject won the race, or someone ran umount): what counts is
        // whether the file system is gone; then the device is let go as after our own unmount.
        if (platform.isFileSystemPresent(path, device)) {
            failed(QStringLiteral("nothing is mounted there"));
            co_return refused(refusal(Kind::notMounted, path));
        }
        break;
    case Unmount::notPermitted:
        failed(QStringLiteral("not permitted (%1)").arg(oneLine(outcome.message)));
        co_return refused(
            refusal(Kind::notPermitted, path, [&](EjectRefusal& r) { r.system = outcome.message; }));
    case Unmount::failed:
        failed(oneLine(outcome.message));
        co_return refused(refusal(Kind::failed, path, [&](EjectRefusal& r) { r.system = outcome.message; }));
    }

    // Success means the file system is gone, not that a call returned: no mount of its device is
    // left anywhere, and nothing (a lazy unmount's leftover) still holds the device.
    if (platform.isFileSystemPresent(path, device)) {
        // Mounts of other namespaces do not follow ours: a container or a service with private
        // mounts keeps the file system, and nothing this side holds it.
        int unreadable = 0;
        if (const auto keeper = findNamespaceKeeping(device, mount.source, &unreadable)) {
            failed(QStringLiteral("it is still mounted in the private mounts of PID %1 (%2)")
                       .arg(keeper->process.pid)
                       .arg(oneLine(keeper->name).replace(QLatin1Char(')'), QLatin1Char(']'))));
            co_return refused(refusal(Kind::keptElsewhere, path, [&](EjectRefusal& r) {
                r.process = keeper->process;
                r.processName = keeper->name;
            }));
        }
        failed(unreadable > 0 ? QStringLiteral("it cannot be confirmed that the file system is gone: the "
                                               "mounts of %1 processes could not be read")
                                    .arg(unreadable)
                              : QStringLiteral("the file system is still in use after the unmount"));
        co_return refused(refusal(Kind::stillPresent, path, [&](EjectRefusal& r) {
            r.reason = unreadable > 0 ? EjectRefusal::Reason::unreadable : EjectRefusal::Reason::inUse;
            if (unreadable > 0)
                r.count = unreadable;
        }));
    }
    if (const QString problem = ejector->release(mount); !problem.isEmpty()) {
        // The data is safe; only the device could not be let go.
        say(QStringLiteral("tovrin-diskutil: \"%1\" is unmounted, but its device could not be released: %2")
                .arg(oneLine(path), oneLine(problem)));
    }
    co_return Outcome{0, std::nullopt, ended};
}

QByteArray EjectCommand::endedJsonLine(const QList<BlockingProcess>& ended) {
    QJsonArray list;
    for (const BlockingProcess& process : ended)
        list.append(
            QJsonObject{{QStringLiteral("pid"), process.pid}, {QStringLiteral("name"), process.name}});
    return QJsonDocument(QJsonObject{{QStringLiteral("ended"), list}}).toJson(QJsonDocument::Compact);
}

} // namespace tovrin::diskutil
