/*
 * Ejects volumes by running the disk tool and, when it is refused, finding and quitting what holds
 * them. eject() is the centre: it looks for backups, tries the unmount, and quits holders in
 * rounds if allowed. Stopping or waiting for a backup polls until the volume is released and then
 * goes back through eject(), which may itself hand over to the stopping path. Forced ejects bypass
 * eject() and judge success by whether the volume is really gone. Dependencies and the clock are
 * injected, and coroutines hold their own reference to the former across awaits.
 */
#include "ejection/EjectionService.h"

#include "backup/BackupService.h"
#include "platform/CommandRunner.h"
#include "processes/HolderReport.h"
#include "processes/ToolPaths.h"
#include "prompts/RefusalTexts.h"
#include "support/Clock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace tovrin {

namespace {

// "/usr/bin/less" → "less"; a name without slashes stays as it is.
QString lastPathComponent(const QString& path) {
    // Trailing slashes go first, so "/usr/bin/" gives "bin". A lone "/" has an empty last section
    // and is returned as it is.
    QString last = path;
    while (last.size() > 1 && last.endsWith(QLatin1Char('/')))
        last.chop(1);
    const QString component = last.section(QLatin1Char('/'), -1);
    return component.isEmpty() ? last : component;
}

// Used when eject() itself turns a request down because of an unseen backup, so the failure
// carries a refusal kind although the tool never ran.
EjectRefusal busyRefusal() {
    EjectRefusal refusal;
    refusal.kind = EjectRefusal::Kind::busy;
    return refusal;
}

} // namespace

QString EjectionError::description() const {
    switch (kind) {
    case Kind::unmountFailed: {
        // The tool's own words only where it told no facts to word them from.
        const QString why = refusal ? RefusalTexts::sentence(*refusal) : QString();
        return QCoreApplication::translate("EjectionError", "Failed to unmount: %1")
            .arg(why.isEmpty() ? message : why);
    }
    case Kind::volumeNotFound:
        return QCoreApplication::translate("EjectionError", "Volume not found");
    case Kind::other:
        return message;
    }
    return message;
}

// The dependencies are constant and shared: coroutines copy the pointer before awaiting, so the
// functions they call stay valid meanwhile. The clock is only referenced and must outlive the
// service.
EjectionService::EjectionService(EjectionServiceDependencies dependencies, Clock& clock)
    : m_deps(std::make_shared<const EjectionServiceDependencies>(std::move(dependencies))), m_clock(clock) {}

QList<BlockingProcess> EjectionService::mergedBlockingProcesses(const QList<BlockingProcess>& a,
                                                                const QList<BlockingProcess>& b) {
    return mergedByPid(a, b);
}

// Runs the tool as "eject [force] path" and turns its exit status, error text and standard output
// into a result. Standard output is read twice: live for write-out progress, and whole at the end
// for the refusal and the processes ended.
QCoro::Task<EjectionResult> EjectionService::runDiskutilEject(const CommandRunner& runner,
                                                              QString diskutilPath, QString path, bool force,
                                                              WritingCache writingCache) {
    QStringList arguments{QStringLiteral("eject")};
    if (force)
        arguments.append(QStringLiteral("force"));
    arguments.append(path);
    OutputWatch watch;
    watch.outputRestartsTimeout = true;
    // One parser serves the whole run, because a chunk of output may end in the middle of a line.
    // It is shared with the callback, which is moved into the runner with the watch.
    auto lines = std::make_shared<CacheProgressLines>();
    watch.onStandardOutput = [writingCache, lines](const QByteArray& chunk) {
        if (!writingCache)
            return;
        if (const std::optional<CacheProgress> progress = lines->feed(chunk))
            writingCache(*progress);
    };
    const ProcessRunResult result =
        co_await runner.run(diskutilPath, arguments, diskutilTimeout, OutputCapture::both, std::move(watch));
    // A tool that never started gives the kind "other" with no refusal, so it is not taken for a
    // busy volume and no holder is quit over it.
    if (result.launchError)
        co_return EjectionResult::failed(EjectionError::other(*result.launchError));
    // Stateless decoding also reports a sequence cut off at the end as an error. One bad byte
    // therefore replaces the whole text.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(result.standardError);
    if (decoder.hasError())
        text = QStringLiteral("Unknown error");
    // A tool stopped by a limit says which.
    QString limit;
    // The timeout is tested first, since a run stopped for taking too long may also have ended by
    // a signal.
    if (result.timedOut)
        limit = EjectionService::tr("the disk tool did not finish within %1 s")
                    .arg(diskutilTimeout.count() / 1000);
    else if (result.terminatedBySignal)
        limit = EjectionService::tr("the disk tool was ended by signal %1")
                    .arg(result.terminationStatus.value_or(0));
    // A missing exit status becomes -1, which counts as a failure.
    co_return diskToolOutcome(result.terminationStatus.value_or(-1), std::move(text), std::move(limit),
                              diskToolRefusal(result.standardOutput), diskToolEnded(result.standardOutput));
}

std::optional<EjectRefusal> EjectionService::diskToolRefusal(const QByteArray& standardOutput) {
    const QList<QByteArray> lines = standardOutput.trimmed().split('\n');
    // Searches from the end, so the last line that parses as a refusal wins. For a progress line,
    // a refusal and a closing plain line, the plain line is skipped and the refusal returned.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->startsWith('{'))
            continue;
        if (auto refusal = EjectRefusal::fromJsonLine(*it))
            return refusal;
    }
    return std::nullopt;
}

QList<BlockingProcess> EjectionService::diskToolEnded(const QByteArray& standardOutput) {
    QList<BlockingProcess> ended;
    for (const QByteArray& line : standardOutput.split('\n')) {
        // A line that is not JSON, or has no "ended" array, yields an empty list here and adds
        // nothing, so ordinary output needs no filtering.
        const QJsonValue list = QJsonDocument::fromJson(line).object().value(QStringLiteral("ended"));
        const QJsonArray items = list.toArray();
        for (const auto& item : items) {
            // A missing or non-numeric pid reads as 0 and the item is dropped: of
            // {"pid":41,"name":"less"} and {"name":"x"}, only 41 is kept.
            const int pid = item.toObject().value(QStringLiteral("pid")).toInt();
            if (pid > 0)
                ended.append(
                    BlockingProcess{pid, item.toObject().value(QStringLiteral("name")).toString(), {}});
        }
    }
    return ended;
}

EjectionResult EjectionService::diskToolOutcome(int exitStatus, QString errors, QString limit,
                                                std::optional<EjectRefusal> refusal,
                                                QList<BlockingProcess> ended) {
    // Status 0 alone is not success: a run stopped by a limit counts as failed whatever status it
    // left.
    if (exitStatus == 0 && limit.isEmpty()) {
        EjectionResult done = EjectionResult::success();
        done.blockingProcesses = std::move(ended);
        return done;
    }
    QString text = errors.trimmed();
    if (!limit.isEmpty())
        refusal.reset(); // what the tool said is not why it ended
    // Never an empty reason.
    if (limit.isEmpty() && text.isEmpty())
        limit = EjectionService::tr("the disk tool failed with exit status %1").arg(exitStatus);
    // "Failed to unmount: Unmount of "/x" failed: ..." would say it twice.
    static const QRegularExpression ownPrefix(QStringLiteral("^Unmount of \".*\" failed: "),
                                              QRegularExpression::DotMatchesEverythingOption |
                                                  QRegularExpression::InvertedGreedinessOption);
    // The inverted greediness stops the match at the first closing quote followed by "failed: ".
    // Thus 'Unmount of "/mnt/a" failed: target is busy' becomes "target is busy", and a path
    // containing a line break still matches.
    text.remove(ownPrefix);
    // With both parts the limit goes in brackets, as in "target is busy (the disk tool was ended
    // by signal 9)"; without error text the limit stands alone.
    if (!limit.isEmpty())
        text = text.isEmpty() ? limit : QStringLiteral("%1 (%2)").arg(text, limit);
    return EjectionResult::failed(EjectionError::unmountFailed(text, std::move(refusal)));
}

// Used after a backup has let go: a refusal that is still busy becomes its own kind of result,
// naming the holder when the tool did. "/usr/bin/less" is reported as "less", and an empty name as
// none. Other results, including a list of blocking processes, pass through unchanged.
EjectionResult EjectionService::mapBusyHolder(EjectionResult result) {
    if (result.kind != EjectionResult::Kind::failedWithError || !result.error || !result.error->isBusy())
        return result;
    const EjectRefusal& refusal = *result.error->refusal;
    std::optional<QString> name;
    if (!refusal.processName.isEmpty())
        name = lastPathComponent(refusal.processName);
    return EjectionResult::busyHolder(name);
}

bool EjectionService::isBusyRefusal(const EjectionResult& result) {
    return result.kind == EjectionResult::Kind::failedWithError && result.error && result.error->isBusy();
}

// The path is copied into the observer because the caller's string may not last as long as the
// run. The service is captured as a plain pointer and must outlive it.
EjectionService::WritingCache EjectionService::writingCacheOf(const QString& path) const {
    // The observer is read when the tool reports, so that one set meanwhile still hears it.
    return [this, path](const CacheProgress& progress) {
        if (m_writingCache)
            m_writingCache(path, progress);
    };
}

QCoro::Task<EjectionResult> EjectionService::runDiskTool(Volume volume, bool force) {
    Dependencies deps = m_deps;
    EjectionResult result =
        co_await deps->diskutilEject(volume.path, force, writingCacheOf(volume.path), m_deviceReads);
    // A failed run still counts as success when the volume no longer exists, for instance when it
    // was pulled out meanwhile. The check is made only after a failure.
    if (!result.isSuccess() && !co_await deps->volumeExists(volume))
        result = EjectionResult::success();
    co_return result;
}

QCoro::Task<BackupHolders> EjectionService::lookForBackups(QString path) {
    Dependencies deps = m_deps;
    co_return co_await deps->findBackupHolders(std::move(path));
}

// Without quitBlockingApps nothing is stopped or quit, and the holders come back as a blocked
// result for the caller to ask about. With it they are asked to quit, and forceQuit allows ending
// those that refuse. backupsFound lets a caller pass in a look it has already made instead of
// paying for another.
QCoro::Task<EjectionResult> EjectionService::eject(Volume volume, bool quitBlockingApps, bool forceQuit,
                                                   std::optional<BackupHolders> backupsFound) {
    Dependencies deps = m_deps;
    const QString path = volume.path;
    // A backup between two files holds nothing an unmount would notice: it is asked about first, so
    // that its destination is never pulled from under it.
    // (Not a conditional expression: g++ 12 breaks a co_await inside one.)
    BackupHolders backup;
    if (backupsFound)
        backup = std::move(*backupsFound);
    else
        backup = co_await deps->findBackupHolders(path);
    // A backup writes here whose processes cannot be seen (another user's, without the holder
    // service): nothing an unmount would notice may stop it, so the volume is never unmounted from
    // under it. Quitting the holders means stopping that backup first.
    if (backup.processes.isEmpty() && !backup.unseenProgram.isEmpty()) {
        // stopBackupAndEject() calls eject() again once the volume is released, without the
        // findings used here, so that pass looks for backups afresh.
        if (quitBlockingApps)
            co_return co_await stopBackupAndEject(std::move(volume), forceQuit, stopBackupTimeout);
        co_return EjectionResult::failed(EjectionError::unmountFailed(
            EjectionService::tr("%1 is backing up to it").arg(backup.unseenProgram), busyRefusal()));
    }
    const QList<BlockingProcess>& backupHolders = backup.processes;
    EjectionResult first;
    QList<BlockingProcess> holders;
    if (backupHolders.isEmpty()) {
        // The unmount is the cheapest look there is; the holders are looked for only when it is refused.
        first = co_await runDiskTool(volume, false);
        // Only a busy refusal goes on to the search for holders; for another failure, quitting
        // programs would cost the user work and gain nothing.
        if (first.isSuccess() || !isBusyRefusal(first))
            co_return first;
        holders = co_await deps->findBlockingProcesses(path);
        // Busy, yet no holder can be found: the tool's own refusal says more than an empty list
        // would.
        if (holders.isEmpty())
            co_return first;
        if (!quitBlockingApps)
            co_return EjectionResult::blocked(holders);
    } else {
        // No unmount has been tried on this branch. Ordinary holders are looked up as well, so
        // that the caller sees them together with the backup's.
        const QList<BlockingProcess> regular = co_await deps->findBlockingProcesses(path);
        holders = mergedBlockingProcesses(regular, backupHolders);
        if (!quitBlockingApps)
            co_return EjectionResult::blocked(holders);
    }
    // Tests the full list, so a backup process that only the ordinary look found is also stopped
    // through the backup path rather than quit like a program.
    if (anyIsBackup(holders))
        co_return co_await stopBackupAndEject(std::move(volume), forceQuit, stopBackupTimeout);
    // Reached when none of the merged holders counts as a backup process. The other branch already
    // has its busy refusal; this one has to try the unmount before it may quit anything.
    if (!backupHolders.isEmpty()) {
        first = co_await runDiskTool(volume, false);
        // Quitting cannot help a refusal for another reason (no permission, mounted elsewhere).
        if (first.isSuccess() || !isBusyRefusal(first))
            co_return first;
    }
    // Nor while a holder is one of the programs Tovrin was started from: quit nothing then.
    if (std::any_of(holders.cbegin(), holders.cend(),
                    [](const BlockingProcess& p) { return p.startedTovrin; }))
        co_return EjectionResult::blocked(holders);
    QList<BlockingProcess> quit;
    // Rounds count from 0 and the limit is tested after the unmount, so at most maxQuitRounds + 1
    // rounds run: a limit of 2 would allow rounds 0, 1 and 2.
    for (int round = 0;; ++round) {
        // Asked first; with force, what did not quit is then ended, and said to be.
        QList<BlockingProcess> survivors = co_await deps->terminateBlockingProcesses(holders, false);
        QList<BlockingProcess> forced;
        // Force is all or nothing: if one of three survivors may not be ended, the other two are
        // left running too, since the volume would stay held anyway.
        if (forceQuit && !survivors.isEmpty() &&
            std::all_of(survivors.cbegin(), survivors.cend(),
                        [](const BlockingProcess& p) { return forceMayEnd(p.leftAlone); })) {
            const QList<BlockingProcess> stay = co_await deps->forceQuitBlockingProcesses(survivors);
            for (BlockingProcess& survivor : survivors) {
                // Whatever is still in the returned list was not ended and keeps its marks; the
                // rest are recorded as ended by force.
                if (stay.contains(survivor))
                    continue;
                survivor.leftAlone = LeftAlone::no;
                survivor.endedByForce = true;
                forced.append(std::move(survivor));
            }
            survivors = stay;
        }
        // One survivor is enough to stop here, before another unmount is tried.
        if (!survivors.isEmpty())
            co_return EjectionResult::blocked(survivors);
        for (const BlockingProcess& holder : std::as_const(holders))
            if (!forced.contains(holder))
                quit.append(holder);
        quit.append(forced);
        // Give the system a moment to let go of what the quit processes had open.
        co_await m_clock.sleep(retryDelay, CancellationToken{});
        EjectionResult result = co_await runDiskTool(volume, false);
        // The list has grown over all rounds so far, so a success in the second round also reports
        // what was quit in the first.
        if (result.isSuccess())
            result.blockingProcesses = quit;
        // A look lists a bounded number of holders: when it was full, the others are quit in turn.
        if (!isBusyRefusal(result) || holders.size() < HolderReport::maxListed || round >= maxQuitRounds)
            co_return result;
        // The new look may turn up programs not seen before, hence the repeated test for those
        // Tovrin was started from before the next round quits anything.
        holders = co_await deps->findBlockingProcesses(path);
        if (holders.isEmpty())
            co_return result;
        if (std::any_of(holders.cbegin(), holders.cend(),
                        [](const BlockingProcess& p) { return p.startedTovrin; }))
            co_return EjectionResult::blocked(holders);
    }
}

// Ends only the processes passed in. The volume is checked first, so that nothing is killed for a
// volume that has left or given its path to another.
QCoro::Task<EjectionResult> EjectionService::forceQuitAndEject(Volume volume, QList<BlockingProcess> shown) {
    Dependencies deps = m_deps;
    if (co_await isGoneOrReplaced(volume))
        co_return EjectionResult::failed(EjectionError::volumeNotFound());
    const QList<BlockingProcess> survivors = co_await deps->forceQuitBlockingProcesses(shown);
    if (!survivors.isEmpty())
        co_return EjectionResult::blocked(survivors);
    co_await m_clock.sleep(retryDelay, CancellationToken{});
    const EjectionResult result = co_await runDiskTool(volume, false);
    if (!isBusyRefusal(result))
        co_return result;
    // Holders that appeared since are reported, not ended, because the user has not been shown
    // them.
    const QList<BlockingProcess> holders = co_await deps->findBlockingProcesses(volume.path);
    co_return holders.isEmpty() ? result : EjectionResult::blocked(holders);
}

QCoro::Task<bool> EjectionService::isVolumeReleased(Volume volume) {
    Dependencies deps = m_deps;
    // Both looks are started before either is awaited, so they can overlap and a poll need not
    // take the sum of the two.
    auto holdersTask = deps->findBlockingProcesses(volume.path);
    auto statusTask = deps->backupStatus();
    const QList<BlockingProcess> holders = co_await std::move(holdersTask);
    const BackupStatus status = co_await std::move(statusTask);
    // Ordinary programs still holding the volume are not the backup's business.
    co_return !anyIsBackup(holders) && !BackupService::isBackupActive(volume.path, status);
}

// Asks the backup to stop, polls until neither its processes nor its status tie it to the volume,
// then ejects with quitting allowed. The timeout covers only the polling: the deadline is set
// after the stop request returns, and the eject that follows has its own limits.
QCoro::Task<EjectionResult> EjectionService::stopBackupAndEject(Volume volume, bool forceQuit,
                                                                std::chrono::milliseconds timeout,
                                                                CancellationToken token) {
    Dependencies deps = m_deps;
    co_await deps->stopBackup(volume.path); // a failed stop may still let go of the volume
    const Clock::TimePoint deadline = m_clock.now() + timeout;
    const auto cancelled = [] {
        return EjectionResult::failed(EjectionError::unmountFailed(EjectionService::tr("Cancelled")));
    };
    for (;;) {
        // The deadline is tested before the look, so a timeout of zero gives a timeout without
        // looking at the volume.
        if (m_clock.now() >= deadline)
            co_return EjectionResult::timedOut();
        if (token.isCancelled())
            co_return cancelled();
        if (co_await isVolumeReleased(volume))
            break;
        // A false return means the token was cancelled during the sleep, which ends the wait
        // without another poll.
        if (!co_await m_clock.sleep(releasePollInterval, token))
            co_return cancelled();
    }
    co_return mapBusyHolder(co_await eject(std::move(volume), true, forceQuit));
}

QCoro::Task<bool> EjectionService::isGoneOrReplaced(const Volume& volume) {
    Dependencies deps = m_deps;
    const QString path = volume.path;
    // The volume comes by reference, so path and UUID are copied before the first await and the
    // reference is not used after it.
    const std::optional<QString> uuid = volume.volumeUuid;
    if (!co_await deps->volumeExists(volume))
        co_return true;
    // With no UUID recorded a replacement cannot be recognised, so an existing volume is taken for
    // the same one. With "A" recorded, reading "B" counts as replaced.
    if (!uuid)
        co_return false;
    const std::optional<QString> current = co_await deps->currentVolumeUuid(path);
    // An unreadable UUID is not a different one.
    co_return current&&* current != *uuid;
}

QCoro::Task<EjectionResult> EjectionService::waitForBackupAndEject(Volume volume,
                                                                   std::chrono::milliseconds timeout,
                                                                   CancellationToken token) {
    using namespace std::chrono_literals;
    const Clock::TimePoint start = m_clock.now();
    const Clock::TimePoint deadline = start + timeout;
    const auto cancelled = [] {
        return EjectionResult::failed(
            EjectionError::unmountFailed(EjectionService::tr("Wait cancelled by user")));
    };
    for (;;) {
        if (m_clock.now() >= deadline) {
            co_return EjectionResult::failed(EjectionError::unmountFailed(
                EjectionService::tr("Backup did not finish within the timeout period")));
        }
        if (token.isCancelled())
            co_return cancelled();
        // Must come before the release test: a volume that is gone has no holders and would look
        // released, and the eject would then go to whatever took its path.
        if (co_await isGoneOrReplaced(volume))
            co_return EjectionResult::failed(EjectionError::volumeNotFound());
        if (co_await isVolumeReleased(volume))
            break;
        // Polls every 5 s at first, then every 30 s: at 119 s the next sleep is 5 s, at 120 s it
        // is 30 s. The deadline is tested only between sleeps, so the wait can overrun it by about
        // one interval.
        const auto interval =
            (m_clock.now() - start) < 120s ? std::chrono::milliseconds(5s) : std::chrono::milliseconds(30s);
        if (!co_await m_clock.sleep(interval, token))
            co_return cancelled();
    }
    // After the wait, remaining programs are asked to quit but never forced.
    co_return mapBusyHolder(co_await eject(std::move(volume), true, false));
}

QCoro::Task<> EjectionService::prepareForForceEject(Volume volume) {
    Dependencies deps = m_deps;
    // An unknown status, an active backup or the volume's own flag is each enough to stop the
    // backup. Its release is not awaited, since a forced eject goes ahead regardless.
    const BackupStatus status = co_await deps->backupStatus();
    // Stop the backup whenever in doubt.
    if (!status.known || BackupService::isBackupActive(volume.path, status) || volume.isBackingUp())
        co_await deps->stopBackup(volume.path);
}

QCoro::Task<EjectionResult> EjectionService::confirmUnmounted(Volume volume,
                                                              std::chrono::milliseconds pollInterval,
                                                              std::chrono::milliseconds timeout) {
    const Clock::TimePoint deadline = m_clock.now() + timeout;
    for (;;) {
        // The look comes before the deadline, so the volume is checked at least once even with a
        // timeout of zero. Another volume at the path also counts as success, because the one
        // asked about is off.
        if (co_await isGoneOrReplaced(volume))
            co_return EjectionResult::success();
        if (m_clock.now() >= deadline) {
            co_return EjectionResult::failed(EjectionError::unmountFailed(
                EjectionService::tr("The drive reported as ejected but is still mounted.")));
        }
        co_await m_clock.sleep(pollInterval, CancellationToken{});
    }
}

QCoro::Task<EjectionResult> EjectionService::forceEject(Volume volume) {
    Dependencies deps = m_deps;
    co_await prepareForForceEject(volume);
    // Calls the tool directly rather than through runDiskTool(), because the check below decides
    // the outcome whatever the tool reports.
    const EjectionResult first =
        co_await deps->diskutilEject(volume.path, true, writingCacheOf(volume.path), m_deviceReads);
    EjectionResult check = co_await confirmUnmounted(volume, confirmPollInterval, confirmTimeout);
    if (first.isSuccess()) {
        // The check's success knows nothing of processes, so the list of those the tool ended is
        // carried over. If the tool reports success but the volume stays, the check's failure is
        // returned instead.
        if (check.isSuccess())
            check.blockingProcesses = first.blockingProcesses;
        co_return check;
    }
    // The volume went in spite of the reported failure.
    co_return check.isSuccess() ? check : first;
}

} // namespace tovrin
