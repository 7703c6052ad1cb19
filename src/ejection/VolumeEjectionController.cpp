/*
 * Runs the user's eject requests as coroutines: an entry point asks the environment to do the work
 * and hands the result to `react`, which turns it into a notice, a menu refresh or a question
 * whose answer may start another attempt. A Reaction value tells `react` how the flow at hand
 * treats errors, holders and the outcomes that follow a backup's release. The flows share the
 * current volume, the ejecting and waiting flags, the wait's token and the last write-out
 * progress. The flags turn away a competing request, so they are set before the first suspension
 * and cleared in a fixed order around follow-up questions.
 */
#include "ejection/VolumeEjectionController.h"

#include "ejection/EjectionService.h"

#include <QCoreApplication>

#include <algorithm>

namespace tovrin {

namespace {

using Kind = EjectionResult::Kind;

// Builds the lines shown in the questions. A program "Editor" of user "guest" becomes "Editor
// (user guest, needs the administrator password)", and a reason for having been left alone follows
// in parentheses of its own, except for windowsOutOfReach. Both values go into one `arg` call, so
// a "%2" inside a program's name is not taken for a placeholder.
QStringList namesOf(const QList<BlockingProcess>& processes) {
    QStringList names;
    for (const auto& p : processes) {
        // Quitting it takes the administrator's password; the question says so before it is asked.
        QString name = p.otherUser.isEmpty()
                           ? p.shownName()
                           : QCoreApplication::translate("VolumeEjectionController",
                                                         "%1 (user %2, needs the administrator password)")
                                 .arg(p.shownName(), p.otherUser);
        if (p.leftAlone != LeftAlone::no && p.leftAlone != LeftAlone::windowsOutOfReach)
            name += QStringLiteral(" (%1)").arg(leftAloneText(p));
        names.append(name);
    }
    return names;
}

} // namespace

// Holders found by a plain eject: the menu lists them once refreshed; a backup's answers only
// follow a backup's release.
const VolumeEjectionController::Reaction VolumeEjectionController::afterEject{
    Reaction::OnError::explainBusyHolder, Reaction::OnBlocked::refresh, false};
// Holders still reported after the request to quit lead to the force question. The last value lets
// the outcomes that follow a backup's release open their own questions.
const VolumeEjectionController::Reaction VolumeEjectionController::afterQuitHolders{
    Reaction::OnError::explainBusyHolder, Reaction::OnBlocked::offerForceQuit, true};
// A volume that went while the force question was open needs no word: the answer no longer applies.
const VolumeEjectionController::Reaction VolumeEjectionController::afterForceQuit{
    Reaction::OnError::notifyUnlessGone, Reaction::OnBlocked::refreshAndShowStillBlocked, true};
// Unlike after a wait, a volume that is gone is reported here too. The menu is refreshed only if
// no system process was there to report.
const VolumeEjectionController::Reaction VolumeEjectionController::afterStopBackup{
    Reaction::OnError::notify, Reaction::OnBlocked::reportServicesElseRefresh, true};
// A volume that went or was replaced during a wait needs no word.
const VolumeEjectionController::Reaction VolumeEjectionController::afterWait{
    Reaction::OnError::notifyUnlessGone, Reaction::OnBlocked::reportServices, true};

VolumeEjectionController::VolumeEjectionController(EjectionControllerEnvironment environment)
    : m_env(std::move(environment)) {}

// Signals only a real change, which lets flows nest: when `forceEject` runs inside another flow,
// its own set to true is silent, its clear emits once, and the outer flow's clear is silent again.
void VolumeEjectionController::setEjecting(bool value) {
    if (m_isEjecting == value)
        return;
    m_isEjecting = value;
    emit isEjectingChanged(value);
}

void VolumeEjectionController::setWaiting(bool value) {
    if (m_isWaitingForBackup == value)
        return;
    m_isWaitingForBackup = value;
    emit isWaitingForBackupChanged(value);
}

// Progress is cleared first, so whoever is told of the eject no longer sees a write-out under way.
void VolumeEjectionController::notifySuccess(const Volume& volume) {
    clearCacheProgress();
    m_env.notifyEjectionSuccess(volume);
    emit ejected(volume);
}

void VolumeEjectionController::notifyFailure(const Volume& volume, const EjectionError& error) {
    clearCacheProgress();
    m_env.notifyEjectionFailure(volume, error.description());
}

// For outcomes that bring no success or failure notice of their own. The environment hears of the
// end only if progress had been recorded, so a second call in the same flow does nothing.
void VolumeEjectionController::writeOutEnded(const Volume& volume) {
    if (clearCacheProgress())
        m_env.writingCachedDataEnded(volume);
}

bool VolumeEjectionController::clearCacheProgress() {
    if (!m_cacheProgress)
        return false;
    m_cacheProgress.reset();
    emit cacheProgressChanged();
    return true;
}

// `m_volume` keeps its value after a flow ends, so the flags decide whether a report still belongs
// to a running one. A late report is dropped rather than bringing progress back.
void VolumeEjectionController::writingCachedData(const CacheProgress& progress) {
    if (!m_volume || (!m_isEjecting && !m_isWaitingForBackup))
        return;
    // An empty optional differs from any progress, so the first report counts as a change. The
    // same progress reported twice gives one signal but two calls to the environment.
    const bool changed = m_cacheProgress != progress;
    m_cacheProgress = progress;
    if (changed)
        emit cacheProgressChanged();
    m_env.notifyWritingCachedData(*m_volume, progress);
}

// The flag stays set until `react` has returned, so questions and repeated attempts count as part
// of this eject and a second request meanwhile is turned away.
QCoro::Task<> VolumeEjectionController::eject(Volume volume) {
    if (m_isEjecting)
        co_return;
    const auto self = shared_from_this(); // a running flow keeps its controller
    m_volume = volume;
    setEjecting(true);
    const EjectionResult result = co_await m_env.eject(volume);
    co_await react(result, volume, afterEject);
    setEjecting(false);
}

QCoro::Task<> VolumeEjectionController::quitHoldersAndEject(Volume volume) {
    if (m_isEjecting)
        co_return;
    const auto self = shared_from_this();
    m_volume = volume;
    setEjecting(true);
    const EjectionResult result = co_await m_env.quickEject(volume, false);
    co_await react(result, volume, afterQuitHolders);
    setEjecting(false);
}

// Turned away during a backup wait as well, since that wait would eject the same way once the
// backup ends.
QCoro::Task<> VolumeEjectionController::stopBackupAndEject(Volume volume) {
    if (m_isEjecting || m_isWaitingForBackup)
        co_return;
    const auto self = shared_from_this();
    m_volume = volume;
    setEjecting(true);
    co_await runStopBackupAndEject(volume);
    setEjecting(false);
}

// Kept apart from the guarded entry point for flows that have already set the ejecting flag, such
// as `handleEjectError`; the guard would send them straight back.
QCoro::Task<> VolumeEjectionController::runStopBackupAndEject(Volume volume) {
    const EjectionResult result = co_await m_env.stopBackupAndEject(volume);
    co_await react(result, volume, afterStopBackup);
}

// `withinFlow` is for callers that are themselves part of a running flow, whose own flag would
// otherwise stop them here. The result does not go through `react`, so a failed force leads to a
// notice and not to another question.
QCoro::Task<> VolumeEjectionController::forceEject(Volume volume, bool withinFlow) {
    if (!withinFlow && m_isEjecting)
        co_return;
    const auto self = shared_from_this();
    m_volume = volume;
    setEjecting(true);
    const EjectionResult result = co_await m_env.forceEject(volume);
    // Cleared before the outcome is announced, so listeners to `ejected` find the controller idle
    // here.
    setEjecting(false);
    if (result.kind == Kind::success)
        notifySuccess(volume);
    else if (result.kind == Kind::failedWithError)
        notifyFailure(volume, *result.error);
    else
        writeOutEnded(volume);
}

QCoro::Task<> VolumeEjectionController::ejectFirstThen(Volume first, Volume volume) {
    if (m_isEjecting)
        co_return;
    const auto self = shared_from_this();
    m_volume = volume;
    setEjecting(true);
    // Builds the same choice the hold question offers, so both ways go through `takeHoldRelease`;
    // its hold stays empty because this kind does not use one.
    HoldReleaseChoice choice{HoldReleaseChoice::Kind::ejectFirst, {}, std::move(first)};
    // The wanted volume is tried only if the first one really went. The flag is cleared below in
    // either case.
    if (co_await takeHoldRelease(std::move(choice), volume)) {
        const EjectionResult result = co_await m_env.eject(volume);
        co_await react(result, volume, afterEject);
    }
    setEjecting(false);
}

void VolumeEjectionController::startWaitingForBackup(Volume volume) {
    if (m_isEjecting || m_isWaitingForBackup)
        return;
    m_volume = volume;
    setWaiting(true);
    m_env.notifyBackupWaitStarted(volume.name, volume.backupProgramName());
    // `cancelWaiting` cancels through the member copy and `runWait` checks its own, so copies have
    // to share one cancelled state. Both the flag and the member must be set before `runWait` is
    // called: it starts at once and clears them when done, so setting them afterwards could leave
    // a finished wait looking active.
    const CancellationToken token;
    m_waitTask = token;
    runWait(weak_from_this(), std::move(volume), token);
}

QCoro::Task<> VolumeEjectionController::runWait(std::weak_ptr<VolumeEjectionController> weak, Volume volume,
                                                CancellationToken token) {
    // Once started, the wait keeps its controller alive until it ends.
    const auto self = weak.lock();
    if (!self)
        co_return;
    const EjectionResult result = co_await m_env.waitForBackupAndEject(volume, token);
    // `cancelWaiting` has already cleared the flag and the token, and a new wait may have begun
    // since. Clearing them here would wipe out the state of that new wait.
    if (token.isCancelled()) {
        writeOutEnded(volume);
        co_return; // cancelled: no prompt, no notice, flags untouched
    }
    // Cleared first, so that "Keep Waiting" can start a new wait.
    setWaiting(false);
    // The token goes before `react` for the same reason: a new wait stores its own token here, and
    // a later reset would leave `cancelWaiting` with nothing to cancel.
    m_waitTask.reset();
    co_await react(result, volume, afterWait);
}

// The outcomes that may open a question end the write-out first, so no progress is left on show
// while the user decides. The chain of force questions is bounded: the second attempt is handled
// with `afterForceQuit`, which only shows who still blocks and does not ask again.
QCoro::Task<> VolumeEjectionController::react(EjectionResult result, Volume volume, Reaction reaction) {
    switch (result.kind) {
    case Kind::success:
        notifySuccess(volume);
        break;
    case Kind::failedWithError:
        switch (reaction.onError) {
        case Reaction::OnError::explainBusyHolder:
            writeOutEnded(volume);
            co_await handleEjectError(*result.error, volume);
            break;
        case Reaction::OnError::notifyUnlessGone:
            // A missing volume ends quietly; any other error falls through and is reported just as
            // under `notify`.
            if (result.error->kind == EjectionError::Kind::volumeNotFound) {
                writeOutEnded(volume);
                break;
            }
            [[fallthrough]];
        case Reaction::OnError::notify:
            notifyFailure(volume, *result.error);
            break;
        }
        break;
    case Kind::failedWithBlockingProcesses:
        writeOutEnded(volume);
        switch (reaction.onBlocked) {
        case Reaction::OnBlocked::refresh:
            co_await m_env.refresh(volume);
            break;
        case Reaction::OnBlocked::offerForceQuit:
            // A service of the init system is no program to force-quit: it is stopped as its unit.
            if (const auto service =
                    std::find_if(result.blockingProcesses.cbegin(), result.blockingProcesses.cend(),
                                 [](const BlockingProcess& p) { return p.role == ProcessRole::serviceUnit; });
                service != result.blockingProcesses.cend()) {
                // One service unit among the holders is enough to come here, so with an editor and
                // a service in the list only the service is asked about. The refresh covers a
                // refusal as well as a quit or eject that failed.
                if (!co_await quitServiceAndEject(volume, *service))
                    co_await m_env.refresh(volume);
            } else if (co_await resolveBlockingApps(result.blockingProcesses, volume)) {
                // The answer is about the programs the question named, no others.
                const EjectionResult second =
                    co_await m_env.forceQuitAndEject(volume, result.blockingProcesses);
                co_await react(second, volume, afterForceQuit);
            } else {
                co_await m_env.refresh(volume);
            }
            break;
        case Reaction::OnBlocked::reportServicesElseRefresh:
            if (!reportSystemProcesses(result.blockingProcesses, volume))
                co_await m_env.refresh(volume);
            break;
        case Reaction::OnBlocked::reportServices:
            reportSystemProcesses(result.blockingProcesses, volume);
            break;
        case Reaction::OnBlocked::refreshAndShowStillBlocked:
            co_await m_env.refresh(volume);
            co_await m_env.presenter->showStillBlocked(volume.name, namesOf(result.blockingProcesses));
            break;
        }
        break;
    case Kind::busyHolderAfterRelease:
        writeOutEnded(volume);
        // A plain eject does not act on this outcome beyond ending the write-out.
        if (reaction.followsBackupRelease)
            co_await handleBusyHolder(result.busyHolderName, volume);
        break;
    case Kind::timedOutWaitingForRelease:
        writeOutEnded(volume);
        if (reaction.followsBackupRelease)
            co_await handleReleaseTimeout(volume);
        break;
    }
}

// The volume is set whenever the token is, because `startWaitingForBackup` stores it first. The
// flag is cleared at once rather than when the coroutine notices, so a new wait can start straight
// away.
void VolumeEjectionController::cancelWaiting() {
    if (m_waitTask) {
        writeOutEnded(*m_volume);
        m_waitTask->cancel();
    }
    m_waitTask.reset();
    setWaiting(false);
}

QCoro::Task<> VolumeEjectionController::handleEjectError(EjectionError error, Volume volume) {
    // A holder's refusal has its ways out below; the kernel's holds have theirs; any other is
    // reported as it is.
    if (!error.isBusy()) {
        // An empty list means there is nothing to offer, and the error is shown as it stands.
        QList<HoldReleaseChoice> choices = holdReleaseChoices(error);
        if (choices.isEmpty())
            co_await m_env.presenter->showEjectFailed(volume.name, error.description());
        else
            co_await offerHoldRelease(std::move(error), std::move(choices), volume);
        co_return;
    }
    // `mapBusyHolder` is used here only to get the holder's name out of the error; the outcome it
    // builds is dropped. Without a name the search for a service is skipped and the force question
    // is asked without one.
    const std::optional<QString> busyHolder =
        EjectionService::mapBusyHolder(EjectionResult::failed(error)).busyHolderName;
    // Bound in a statement of its own: g++ 12 mishandles a co_await inside a conditional expression.
    std::optional<BlockingProcess> service;
    if (busyHolder)
        service = co_await m_env.findService(volume, *busyHolder);
    if (service) {
        // The holder is a service, so whether a backup is running decides the way on: idle asks
        // the user about ejecting despite the service, while any other state stops the backup
        // first without a further question.
        const BackupActivity activity = co_await m_env.resolveBackupActivity(volume);
        if (activity == BackupActivity::idle)
            co_await offerSystemServiceEject(*service, volume);
        else
            co_await runStopBackupAndEject(volume);
        co_return;
    }
    if (co_await m_env.presenter->confirmForceEject(volume.name, busyHolder))
        co_await forceEject(volume, true);
}

// Turns a refusal into the steps the user can pick. Errors without a refusal, and refusals of
// other kinds, give an empty list, which the caller reads as nothing to offer.
QList<HoldReleaseChoice> VolumeEjectionController::holdReleaseChoices(const EjectionError& error) const {
    if (!error.refusal)
        return {};
    const EjectRefusal& refusal = *error.refusal;
    QList<KernelHold> holds;
    if (refusal.kind == EjectRefusal::Kind::heldByKernel)
        holds = refusal.holds;
    // A volume mounted inside this one is recast as a kernel hold, so that the loop below treats
    // it like the others.
    if (refusal.kind == EjectRefusal::Kind::mountInside && refusal.reason == EjectRefusal::Reason::inside) {
        KernelHold inside;
        inside.kind = KernelHold::Kind::mountInside;
        inside.filePath = refusal.otherPath;
        holds = {inside};
    }
    // The volumes are looked up only if the environment can also eject one first; otherwise
    // `forHold` gets an empty list and has none to propose.
    const QList<Volume> volumes = m_env.volumes && m_env.ejectFirst ? m_env.volumes() : QList<Volume>();
    QList<HoldReleaseChoice> choices;
    // Holds without a way out are skipped, so the list can be shorter than the holds and its
    // indexes are not theirs.
    for (const KernelHold& hold : std::as_const(holds)) {
        if (std::optional<HoldReleaseChoice> choice =
                HoldReleaseChoice::forHold(hold, volumes, bool(m_env.releaseHold)))
            choices.append(std::move(*choice));
    }
    return choices;
}

QCoro::Task<> VolumeEjectionController::offerHoldRelease(EjectionError error,
                                                         QList<HoldReleaseChoice> choices, Volume volume) {
    const std::optional<qsizetype> chosen =
        co_await m_env.presenter->offerHoldRelease(volume.name, error.description(), choices);
    // The answer is an index into `choices`: with two of them, 0 and 1 are taken, while 2, a
    // negative number or no answer ends the flow with nothing changed.
    if (!chosen || *chosen < 0 || *chosen >= choices.size())
        co_return;
    if (!co_await takeHoldRelease(choices.at(*chosen), volume))
        co_return;
    // The repeated eject may meet another hold and come back to this question. Each round needs a
    // fresh answer from the user, so declining ends it.
    const EjectionResult result = co_await m_env.eject(volume);
    co_await react(result, volume, afterEject);
}

// True means the eject is worth trying again. If ejecting the other volume fails, false is
// returned without a word from here.
QCoro::Task<bool> VolumeEjectionController::takeHoldRelease(HoldReleaseChoice choice, Volume volume) {
    if (choice.kind == HoldReleaseChoice::Kind::ejectFirst) {
        if (!m_env.ejectFirst)
            co_return false;
        const bool off = co_await m_env.ejectFirst(choice.first);
        co_return off;
    }
    // Called without a check, unlike `ejectFirst`: `holdReleaseChoices` tells `forHold` whether a
    // release is possible, and calling an empty std::function would throw.
    const KernelHoldRelease::Outcome outcome = co_await m_env.releaseHold(volume, choice.hold);
    if (outcome.kind == KernelHoldRelease::Outcome::Kind::released)
        co_return true;
    // Nothing was let go of (or not seen to be): the menu shows the holds as they are now.
    co_await m_env.refresh(volume);
    const QString why = outcome.message.isEmpty() ? QCoreApplication::translate("VolumeEjectionController",
                                                                                "it could not be released")
                                                  : outcome.message;
    co_await m_env.presenter->showEjectFailed(
        volume.name, QCoreApplication::translate("VolumeEjectionController", "%1 was not released: %2")
                         .arg(choice.hold.description(), why));
    co_return false;
}

// Returns true only if the user agreed to end all the listed programs. The checks run from the
// strictest down: system processes, then programs force may not end, then the choice of wording. A
// single program of the first two sorts refuses the whole list, since ending the rest would still
// leave the volume held.
QCoro::Task<bool> VolumeEjectionController::resolveBlockingApps(QList<BlockingProcess> processes,
                                                                Volume volume) {
    const QStringList names = namesOf(processes);
    if (reportSystemProcesses(processes, volume)) {
        co_await m_env.presenter->showStillBlocked(volume.name, names);
        co_return false;
    }
    // Ending these would take others with it: no force helps, the user deals with what they are.
    if (std::any_of(processes.cbegin(), processes.cend(),
                    [](const BlockingProcess& p) { return !forceMayEnd(p.leftAlone); })) {
        co_await m_env.presenter->showStillBlocked(volume.name, names);
        co_return false;
    }
    // Those left alone untouched were never asked: the question is then about ending them.
    if (std::any_of(processes.cbegin(), processes.cend(),
                    [](const BlockingProcess& p) { return isLeftUnasked(p.leftAlone); }))
        co_return co_await m_env.presenter->confirmEndApps(volume.name, names);
    co_return co_await m_env.presenter->confirmForceQuit(volume.name, names);
}

// Any role but ordinary counts. With one ordinary program and one service, the notice names only
// the service and the result is true; with ordinary ones alone nothing is sent and callers go on
// to their own handling.
bool VolumeEjectionController::reportSystemProcesses(const QList<BlockingProcess>& processes,
                                                     const Volume& volume) {
    QStringList system;
    for (const auto& p : processes) {
        if (p.role != ProcessRole::ordinary)
            system.append(p.displayName());
    }
    if (system.isEmpty())
        return false;
    m_env.notifySystemProcessBlocking(volume.name, system);
    return true;
}

QCoro::Task<> VolumeEjectionController::handleReleaseTimeout(Volume volume) {
    // Bound before the switch: g++ 12 miscompiles a co_await in a switch condition that suspends.
    const ReleaseTimeoutChoice choice = co_await m_env.presenter->askAfterReleaseTimeout(volume.name);
    switch (choice) {
    case ReleaseTimeoutChoice::keepWaiting:
        // `startWaitingForBackup` returns at once while the ejecting flag is set, so it has to be
        // cleared before the call. The outer flow's later clear then changes nothing.
        setEjecting(false);
        startWaitingForBackup(volume);
        break;
    case ReleaseTimeoutChoice::forceEject:
        co_await forceEject(volume, true);
        break;
    case ReleaseTimeoutChoice::cancel:
        break;
    }
}

// Asks the environment directly instead of going through the member `forceEject`, so a failure
// leads on to the next remedy and not to a failure notice: quitting the service if the name
// belongs to one, otherwise the advice to shut down.
QCoro::Task<> VolumeEjectionController::handleBusyHolder(std::optional<QString> name, Volume volume) {
    if (!co_await m_env.presenter->confirmForceEject(volume.name, name))
        co_return;
    const EjectionResult result = co_await m_env.forceEject(volume);
    if (result.kind == Kind::success) {
        notifySuccess(volume);
        co_return;
    }
    writeOutEnded(volume);
    std::optional<BlockingProcess> service;
    if (name)
        service = co_await m_env.findService(volume, *name);
    if (service)
        co_await quitServiceAndEject(volume, *service);
    else
        co_await m_env.presenter->showShutDownAdvice(volume.name);
}

QCoro::Task<> VolumeEjectionController::offerSystemServiceEject(BlockingProcess service, Volume volume) {
    if (!co_await m_env.presenter->confirmEjectDespiteSystemService(volume.name, service.displayName()))
        co_return;
    // Looked up again because the question may have stayed open for long; a backup that started
    // meanwhile is stopped first instead of being forced off the volume.
    const BackupActivity activity = co_await m_env.resolveBackupActivity(volume);
    if (activity != BackupActivity::idle) {
        co_await runStopBackupAndEject(volume);
        co_return;
    }
    const EjectionResult result = co_await m_env.forceEject(volume);
    if (result.kind == Kind::success) {
        notifySuccess(volume);
        co_return;
    }
    writeOutEnded(volume);
    // After a timeout the flow ends here; any other failure leads to the question about quitting
    // the service.
    if (result.kind != Kind::timedOutWaitingForRelease)
        co_await quitServiceAndEject(volume, std::move(service));
}

// True means the volume was ejected, and false covers everything else, from a declined question to
// a failed eject, so that a caller can refresh the menu.
QCoro::Task<bool> VolumeEjectionController::quitServiceAndEject(Volume volume, BlockingProcess service) {
    if (!co_await m_env.presenter->confirmQuitService(volume.name, service.displayName()))
        co_return false;
    const PrivilegedQuitOutcome outcome = co_await m_env.quitBlockingService(service);
    switch (outcome) {
    // This outcome speaks only for the quit; whether the volume can go is settled by the forced
    // eject that follows.
    case PrivilegedQuitOutcome::ran: {
        const EjectionResult result = co_await m_env.forceEject(volume);
        if (result.kind == Kind::success) {
            notifySuccess(volume);
            co_return true;
        }
        writeOutEnded(volume);
        co_await m_env.presenter->showShutDownAdvice(volume.name);
        break;
    }
    case PrivilegedQuitOutcome::cancelled:
        break; // the user dismissed the administrator prompt
    case PrivilegedQuitOutcome::failed:
        co_await m_env.presenter->showShutDownAdvice(volume.name);
        break;
    }
    co_return false;
}

} // namespace tovrin
