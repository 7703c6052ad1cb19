/*
 * Drives the controller through its public entry operations with every outside effect faked, and
 * checks the exact sequence of calls that results. A table row names an entry, queues answers as
 * "operation=answer" text and lists the log it expects. Fake operations, prompts and notifications
 * write to one shared Script, so the log also fixes their order relative to one another. Calls
 * that need a reply take it from the Script, which can also hold a call half-way, so that tests
 * can look at the controller's flags, start a second operation or drop the controller meanwhile.
 * Script and fakes must outlive the running work, which Fixture arranges through its member order
 * and a last turn of the event loop.
 */
#include "ejection/VolumeEjectionController.h"

#include "prompts/PromptTexts.h"
#include "support/Completion.h"

#include "EventLoopWaits.h"

#include <QHash>
#include <QTest>

#include <memory>

using namespace tovrin;
using tovrin::test::settle;

namespace {

// These texts are compared with log entries character by character, so they must match the formats
// that FakeEnvironment::make() writes for the same notifications. A change to one side needs the
// same change on the other.
const QString kName = QStringLiteral("Disk");
const QString kSuccess = QStringLiteral("notifySuccess(Disk)");
const QString kWaitStarted = QStringLiteral("notifyWaitStarted(Disk)");
// Has no "Dissented by PID" in it, so result() leaves the structured refusal at its default kind
// and the rows that use it meet a plain error without a holder.
const QString kBusy = QStringLiteral("Resource busy");
// result() cuts the holder's name out of the parentheses, here "borg", a name whose role the fake
// findService() counts as a service.
const QString kBorgRefusal = QStringLiteral("Dissented by PID 812 (borg)");

// The path matters beyond this function: the hold fixtures place their files below /media/disk,
// and the fake volume list contains an inner volume mounted at /media/disk/inner.
Volume disk() {
    return {kName, QStringLiteral("/media/disk"), QStringLiteral("U1"), {}};
}

// What the user reads for a refusal of the disk tool.
QString reason(const QString& refusal) {
    // The text comes from EjectionError itself, so the expected rows follow a change of its
    // wording instead of repeating it.
    return EjectionError::unmountFailed(refusal).description();
}
QString failure(const QString& refusal) {
    // What the failure notification logs, as opposed to ejectFailed(), which is the alert. The
    // rows depend on the difference: some flows report an error by alert, others by notification.
    return QStringLiteral("notifyFailure(Disk, %1)").arg(reason(refusal));
}
QString ejectFailed(const QString& message) {
    return QStringLiteral("showEjectFailed(Disk, %1)").arg(message);
}

// A holder as detection reports it, its role decided by its name ("borg" backs up,
// "tracker-extract" indexes); "name@unit" is a service of the init system
// ("minidlnad@minidlna.service").
// "mousepad!" shows windows that no window manager here could ask to close; a quit left "vim~" in
// its terminal (xterm), and "sh#", the first process of a container with two others.
// "mousepad=Mousepad" has a desktop entry that calls it Mousepad.
BlockingProcess holderNamed(const QString& written, std::int32_t pid) {
    // Maps the trailing mark to the reason a process was left alone and to the detail that goes
    // with it. The detail shows up in prompt texts: "xterm" in "it runs in xterm", and "2" as the
    // number of other processes in the container.
    static const QHash<QChar, QPair<LeftAlone, QStringList>> marks{
        {QLatin1Char('!'), {LeftAlone::windowsOutOfReach, {}}},
        {QLatin1Char('~'), {LeftAlone::inTerminal, {QStringLiteral("xterm")}}},
        {QLatin1Char('#'), {LeftAlone::namespaceInit, {QStringLiteral("2")}}}};
    // back() needs a non-empty string. processes() ensures that by skipping empty parts when it
    // splits its list.
    const auto mark = marks.constFind(written.back());
    // The mark is removed before anything else is parsed, otherwise "vim~" would keep it in the
    // name and get the role of an unknown program.
    const QString named = mark != marks.cend() ? written.chopped(1) : written;
    const QString text = named.section(QLatin1Char('='), 0, 0);
    BlockingProcess process{pid, text.section(QLatin1Char('@'), 0, 0), QStringLiteral("/media/disk/file")};
    process.application = named.section(QLatin1Char('='), 1);
    if (mark != marks.cend()) {
        process.leftAlone = mark->first;
        process.leftWith = mark->second;
    }
    process.unit = text.section(QLatin1Char('@'), 1);
    // A unit settles the role before the name is looked at. Without one, roleOf() gets nothing but
    // the name, the other facts being empty, so a row tests recognition by name alone.
    process.role =
        process.unit.isEmpty() ? roleOf(ProcessFacts{process.name, {}, {}, {}}) : ProcessRole::serviceUnit;
    return process;
}

QList<BlockingProcess> processes(const QString& names) {
    // Process ids follow the position, 100, 101 and so on, which keeps them distinct within one
    // list. The order of the names is kept too, and the expected prompts and logs rely on it.
    QList<BlockingProcess> list;
    for (const QString& name : names.split(QStringLiteral(", "), Qt::SkipEmptyParts))
        list.append(holderNamed(name, std::int32_t(100 + list.size())));
    return list;
}

// The kernel's holds on the volume that the tables name: "loop" (a loop device whose file was seen),
// "unseen" (one whose was not), "swap", "stacked", "loop@PATH" (a loop device whose file system is
// mounted at PATH), "inside@PATH" (a file system mounted at PATH inside the volume).
KernelHold kernelHold(const QString& written) {
    using Kind = KernelHold::Kind;
    // The part after "@" is empty for a name without one, so a plain "loop" ends up with an empty
    // mountedAt, meaning that no file system of it is mounted.
    const QString name = written.section(QLatin1Char('@'), 0, 0);
    const QString at = written.section(QLatin1Char('@'), 1);
    KernelHold hold;
    // Common to all kinds. The releaseHold log prints it in hexadecimal, hence the "801:" in the
    // expected entries.
    hold.fileDevice = 0x801;
    if (name == QLatin1String("swap")) {
        hold.kind = Kind::swapFile;
        hold.filePath = QStringLiteral("/media/disk/swap");
        hold.fileInode = 13;
        // A nanosecond-sized number that must come through the JSON line and into the releaseHold
        // log digit for digit; a detour through a double would round it and the expected entry
        // would no longer match.
        hold.fileChanged = 1767225600123456789;
    } else if (name == QLatin1String("stacked")) {
        hold.kind = Kind::stackedDevice;
        hold.device = QStringLiteral("/dev/dm-0");
    } else if (name == QLatin1String("inside")) {
        hold.kind = Kind::mountInside;
        hold.filePath = at;
    } else {
        // Any name other than the three above ends here, which is how "loop" and "unseen" share
        // one branch and differ only in the inode.
        hold.kind = Kind::loopDevice;
        hold.device = QStringLiteral("/dev/loop4");
        hold.filePath = QStringLiteral("/media/disk/disk.img");
        // Inode 0 marks a backing file that was not seen. The rows expect no button for such a
        // hold, while inode 12 gets "Detach Loop Device /dev/loop4".
        hold.fileInode = name == QLatin1String("unseen") ? 0 : 12;
        hold.loopSequence = 40;
        hold.mountedAt = at;
    }
    return hold;
}

// The disk tool's refusal for "held:loop, swap" (the kernel keeps it) or "inside:PATH" (a file
// system is mounted inside it), as it reads it from the tool's line.
EjectionError holdError(const QString& answer) {
    // Takes the text before the first colon as the kind and everything after it as the rest, so
    // "inside:/media/disk/inner" gives "inside" and the path.
    const QString kind = answer.section(QLatin1Char(':'), 0, 0);
    const QString rest = answer.section(QLatin1Char(':'), 1);
    EjectRefusal refusal;
    refusal.path = QStringLiteral("/media/disk");
    if (kind == QLatin1String("inside")) {
        refusal.kind = EjectRefusal::Kind::mountInside;
        refusal.reason = EjectRefusal::Reason::inside;
        refusal.otherPath = rest;
    } else {
        refusal.kind = EjectRefusal::Kind::heldByKernel;
        for (const QString& hold : rest.split(QStringLiteral(", ")))
            refusal.holds.append(kernelHold(hold));
    }
    // The refusal is written out as a JSON line and read back before use, so a field lost or
    // altered on that way shows up in the rows of kernelHolds(), and not only in a test of the
    // format.
    const std::optional<EjectRefusal> read = EjectRefusal::fromJsonLine(refusal.toJsonLine());
    // qFatal() ends the whole test program instead of failing one row: a refusal that cannot be
    // read back would make each later expectation meaningless.
    if (!read)
        qFatal("unreadable refusal '%s'", qPrintable(answer));
    // kernelHolds_data() builds its expected advice from this same function, so the placeholder
    // words cannot make the two sides differ.
    return EjectionError::unmountFailed(QStringLiteral("the tool's words"), *read);
}

// Answers as the tables write them. An empty answer (nobody queued one) declines or does nothing.
EjectionResult result(const QString& answer) {
    // Only the first colon separates, so the words after it may contain colons themselves.
    // "blocked:less, vim" yields the kind "blocked" and a list of two holders; "timeout" yields a
    // kind and an empty rest.
    const QString kind = answer.section(QLatin1Char(':'), 0, 0);
    const QString rest = answer.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("ok"))
        return EjectionResult::success();
    if (kind == QLatin1String("blocked"))
        return EjectionResult::blocked(processes(rest));
    if (kind == QLatin1String("error")) {
        // "Dissented by PID 90 (/usr/bin/vim)" stands for a holder's refusal, the tool's structured
        // answer beside those words; any other text for a refusal of another kind.
        EjectRefusal refusal;
        // This text stands in for two things the tool delivers together: the words for the user,
        // passed on as `rest`, and the structured kind and name, which are filled in here.
        if (rest.contains(QLatin1String("Dissented by PID"))) {
            refusal.kind = EjectRefusal::Kind::busy;
            // "Dissented by PID 812 (borg)" is cut after the parenthesis to "borg)" and then loses
            // its last character. Without a parenthesis the cut is already empty, and chopping one
            // character from an empty string would break chopped()'s precondition, hence the 0. A
            // path such as "/usr/bin/vim" is kept whole here, though the rows expect the prompt to
            // say "vim".
            refusal.processName =
                rest.section(QLatin1Char('('), 1).chopped(rest.contains(QLatin1Char('(')) ? 1 : 0);
        }
        return EjectionResult::failed(EjectionError::unmountFailed(rest, refusal));
    }
    if (kind == QLatin1String("held") || kind == QLatin1String("inside"))
        return EjectionResult::failed(holdError(answer));
    if (kind == QLatin1String("other"))
        return EjectionResult::failed(EjectionError::other(rest));
    if (kind == QLatin1String("gone"))
        return EjectionResult::failed(EjectionError::volumeNotFound());
    // "busyHolder" without a name becomes a missing name, not an empty one; subject() logs it as
    // "-".
    if (kind == QLatin1String("busyHolder"))
        return EjectionResult::busyHolder(rest.isEmpty() ? std::nullopt : std::optional<QString>(rest));
    // An empty answer means that nobody queued one. It counts as a timeout here, but
    // Script::call() has already logged "unanswered", so the row still fails on its log.
    if (kind.isEmpty() || kind == QLatin1String("timeout"))
        return EjectionResult::timedOut();
    // A misspelt answer in a table stops the program, so it cannot pass for an ordinary outcome.
    qFatal("unknown eject answer '%s'", qPrintable(answer));
}

// Accepts exactly "yes", "no" and the empty text, and the last counts as a refusal. A prompt
// without a queued answer therefore declines and cannot push the flow further.
bool yes(const QString& answer) {
    if (answer != QLatin1String("yes") && answer != QLatin1String("no") && !answer.isEmpty())
        qFatal("unknown yes/no answer '%s'", qPrintable(answer));
    return answer == QLatin1String("yes");
}

// No answer means cancel, the choice after which the flow does nothing more.
ReleaseTimeoutChoice choice(const QString& answer) {
    if (answer == QLatin1String("keepWaiting"))
        return ReleaseTimeoutChoice::keepWaiting;
    if (answer == QLatin1String("forceEject"))
        return ReleaseTimeoutChoice::forceEject;
    if (answer.isEmpty() || answer == QLatin1String("cancel"))
        return ReleaseTimeoutChoice::cancel;
    qFatal("unknown timeout choice '%s'", qPrintable(answer));
}

// No answer means idle. The check is logged as unanswered all the same, so a row that forgets it
// does not pass quietly.
BackupActivity activity(const QString& answer) {
    if (answer == QLatin1String("active"))
        return BackupActivity::active;
    if (answer == QLatin1String("indeterminate"))
        return BackupActivity::indeterminate;
    if (answer.isEmpty() || answer == QLatin1String("idle"))
        return BackupActivity::idle;
    qFatal("unknown activity '%s'", qPrintable(answer));
}

// No answer counts as the user dismissing the administrator prompt, which ends the flow without a
// retry or advice.
PrivilegedQuitOutcome quitOutcome(const QString& answer) {
    if (answer == QLatin1String("ran"))
        return PrivilegedQuitOutcome::ran;
    if (answer == QLatin1String("failed"))
        return PrivilegedQuitOutcome::failed;
    if (answer.isEmpty() || answer == QLatin1String("cancelled"))
        return PrivilegedQuitOutcome::cancelled;
    qFatal("unknown quit outcome '%s'", qPrintable(answer));
}

// The answers the fakes give, queued per operation as "operation=answer", and one log of every call
// in the order made. A call that finds no answer queued is logged as unanswered, so a prompt or
// operation nobody expected shows up in the log the test compares.
class Script {
public:
    // The answers may be listed in any order across operations. Their order matters only within
    // one operation; the order of the calls is checked through the log.
    explicit Script(const QStringList& answers) {
        for (const QString& answer : answers)
            queue(answer);
    }

    void queue(const QString& answer) {
        // Splits at the first "=" and keeps later ones in the answer:
        // "quickEject=blocked:mousepad=Mousepad, vim" queues "blocked:mousepad=Mousepad, vim" for
        // quickEject. Answers for the same operation line up and are used first in, first out.
        m_answers[answer.section(QLatin1Char('='), 0, 0)].append(answer.section(QLatin1Char('='), 1));
    }
    // Tests the list and not just the key, because a list whose answers have been taken stays in
    // the hash, empty.
    bool hasAnswer(const QString& operation) const { return !m_answers.value(operation).isEmpty(); }
    // An empty optional means that nothing was queued, which differs from a queued empty answer.
    // The check comes first because takeFirst() must not be called on an empty list.
    std::optional<QString> take(const QString& operation) {
        if (!hasAnswer(operation))
            return std::nullopt;
        return m_answers[operation].takeFirst();
    }
    // Whatever is left shows a call the row expected and the controller did not make. The order
    // across operations is that of the hash, which is arbitrary; that does no harm, since the
    // tests compare with an empty list.
    QStringList unused() const {
        QStringList left;
        for (auto it = m_answers.begin(); it != m_answers.end(); ++it) {
            for (const QString& answer : it.value())
                left.append(it.key() + QLatin1Char('=') + answer);
        }
        return left;
    }

    // The next call of `operation` stays suspended until released.
    void suspendNext(const QString& operation) { m_toSuspend.append(operation); }
    // Uses up one request and reports whether there was one, so a single suspendNext() holds a
    // single call and the next call of that operation runs through.
    bool takeSuspend(const QString& operation) { return m_toSuspend.removeOne(operation); }
    // One copy of the completion goes to the waiting coroutine and one stays in m_held. Completing
    // the stored copy through release() is what resumes the coroutine.
    Completion<bool> suspend(const QString& operation) {
        const Completion<bool> resumed;
        m_held.append({operation, resumed});
        return resumed;
    }
    // Entries are not removed from m_held when they finish, so the isDone() test is needed;
    // without it a call that ended long ago would still count as suspended.
    bool isSuspended(const QString& operation) const {
        return std::any_of(m_held.begin(), m_held.end(), [&](const auto& held) {
            return held.first == operation && !held.second.isDone();
        });
    }
    // Resumes the oldest suspended call of `operation`.
    bool release(const QString& operation) {
        // The list is in the order of suspension, so the first unfinished match is the oldest.
        // With two waits held, the earlier one is resumed. The result is false when nothing is
        // held under that name, which the tests turn into a failure with QVERIFY.
        for (const auto& [name, resumed] : std::as_const(m_held)) {
            if (name == operation && !resumed.isDone())
                return resumed.complete(true);
        }
        return false;
    }

    // Logs `entry`, stays suspended if asked to, then takes the operation's next answer.
    QCoro::Task<QString> call(QString operation, QString entry, bool needsAnswer = true) {
        // Logged before any suspension, so a test can already see a call that is still held. The
        // parameters are taken by value because the coroutine may go on long after its caller's
        // temporaries are gone.
        log.append(entry);
        if (takeSuspend(operation)) {
            const Completion<bool> resumed = suspend(operation);
            co_await resumed;
        }
        // For calls that return nothing of interest, such as refresh: they are logged and can be
        // held, but need no answer in the table.
        if (!needsAnswer)
            co_return QString();
        // The answer is looked up after the resumption, so it can still be queued while the call
        // is held.
        if (const auto answer = take(operation))
            co_return *answer;
        // The extra entry makes the log differ from the expected one, and the empty answer that
        // follows is read by most parsers as a decline, so an unexpected prompt ends the flow
        // instead of driving it on.
        log.append(QStringLiteral("unanswered: ") + entry);
        co_return QString();
    }

    // Compared as a whole or by slices with mid(), so an additional, missing or reordered call
    // makes a test fail.
    QStringList log;

private:
    QHash<QString, QStringList> m_answers;
    // Requests not yet met by a call. The same name may be listed more than once, one entry for
    // each call to hold.
    QStringList m_toSuspend;
    // Suspended calls, oldest first, including those already resumed.
    QList<QPair<QString, Completion<bool>>> m_held;
};

// Makes a missing name visible in the log as "-", so that a prompt without a name cannot be
// confused with one that passes an empty name.
QString subject(const std::optional<QString>& name) {
    return name.value_or(QStringLiteral("-"));
}

// Plays the user. Each prompt is logged under its method's name with its arguments and answered
// from the queue of the same name, so a row reads "confirmForceEject=yes" for the answer and
// "confirmForceEject(Disk, vim)" for the log.
class ScriptedPresenter : public EjectionPromptPresenting {
public:
    // Keeps a reference only: the Script has to outlive the presenter, which the controller's
    // environment shares.
    explicit ScriptedPresenter(Script& script) : m_script(script) {}

    QCoro::Task<bool> confirmEjectDespiteSystemService(QString volumeName,
                                                       std::optional<QString> serviceName) override {
        // The two-argument arg() replaces both places in one pass, so a percent sign within a name
        // or message is not taken for another placeholder. The other prompts with two arguments
        // build their text the same way.
        return question(QStringLiteral("confirmEjectDespiteSystemService"),
                        QStringLiteral("(%1, %2)").arg(volumeName, subject(serviceName)));
    }
    QCoro::Task<ReleaseTimeoutChoice> askAfterReleaseTimeout(QString volumeName) override {
        return timeoutChoice(volumeName);
    }
    QCoro::Task<bool> confirmForceEject(QString volumeName, std::optional<QString> holderName) override {
        return question(QStringLiteral("confirmForceEject"),
                        QStringLiteral("(%1, %2)").arg(volumeName, subject(holderName)));
    }
    QCoro::Task<bool> confirmQuitService(QString volumeName, std::optional<QString> serviceName) override {
        return question(QStringLiteral("confirmQuitService"),
                        QStringLiteral("(%1, %2)").arg(volumeName, subject(serviceName)));
    }
    QCoro::Task<> showShutDownAdvice(QString volumeName) override {
        return notice(QStringLiteral("showShutDownAdvice"), QStringLiteral("(%1)").arg(volumeName));
    }
    QCoro::Task<> showEjectFailed(QString volumeName, QString message) override {
        return notice(QStringLiteral("showEjectFailed"), QStringLiteral("(%1, %2)").arg(volumeName, message));
    }
    QCoro::Task<> showStillBlocked(QString volumeName, QStringList processNames) override {
        // The names are joined in the order received, so a row also checks the order in which
        // holders are shown.
        return notice(QStringLiteral("showStillBlocked"),
                      QStringLiteral("(%1: %2)").arg(volumeName, processNames.join(QStringLiteral(", "))));
    }
    QCoro::Task<bool> confirmForceQuit(QString volumeName, QStringList appNames) override {
        return question(QStringLiteral("confirmForceQuit"),
                        QStringLiteral("(%1: %2)").arg(volumeName, appNames.join(QStringLiteral(", "))));
    }
    QCoro::Task<bool> confirmEndApps(QString volumeName, QStringList appNames) override {
        return question(QStringLiteral("confirmEndApps"),
                        QStringLiteral("(%1: %2)").arg(volumeName, appNames.join(QStringLiteral(", "))));
    }
    // Answered with the title of the button pressed, or "cancel".
    QCoro::Task<std::optional<qsizetype>> offerHoldRelease(QString volumeName, QString message,
                                                           QList<HoldReleaseChoice> choices) override {
        // The button titles come from the real PromptTexts, so the log checks what the user would
        // read, and rows choose a button by its title instead of by position.
        const AlertContent alert = PromptTexts::offerHoldRelease(volumeName, message, choices);
        const QString operation = QStringLiteral("offerHoldRelease");
        const QString answer = co_await m_script.call(
            operation, QStringLiteral("%1(%2: %3)").arg(operation, volumeName, alert.buttons.join(" | ")));
        // Turns the title into the number an alert would return. With the buttons "Detach Loop
        // Device /dev/loop4", "Turn Off Swap File" and "Cancel", the second title gives
        // firstButtonResponse + 1. A text that is no button has index -1 and so gives a response
        // just below the first button's.
        const int response = AlertContent::firstButtonResponse + int(alert.buttons.indexOf(answer));
        // Only "cancel" and the empty answer may fail to match a button. Any other text is a stale
        // or misspelt title, which would otherwise pass for a cancel.
        if (answer != QLatin1String("cancel") && !answer.isEmpty() && !alert.buttons.contains(answer))
            qFatal("no button '%s'", qPrintable(answer));
        // The real mapping from response to choice is used here as well. It gets the number of
        // choices because the alert has one more button, Cancel, which stands for none of them.
        co_return PromptTexts::holdReleaseChosen(response, choices.size());
    }

private:
    // Operation name and arguments together form the log entry, while the name alone finds the
    // answer. Both strings are passed by value, since the caller's temporaries do not last until a
    // held prompt is resumed.
    QCoro::Task<bool> question(QString operation, QString arguments) {
        const QString answer = co_await m_script.call(operation, operation + arguments);
        co_return yes(answer);
    }
    QCoro::Task<ReleaseTimeoutChoice> timeoutChoice(QString volumeName) {
        const QString operation = QStringLiteral("askAfterReleaseTimeout");
        const QString answer =
            co_await m_script.call(operation, QStringLiteral("%1(%2)").arg(operation, volumeName));
        co_return choice(answer);
    }
    // Alerts that only inform still need an answer ("ok": dismissed), so none is shown unexpectedly.
    QCoro::Task<> notice(QString operation, QString arguments) {
        // Only the presence of an answer counts; its text is dropped. The flow continues after the
        // alert once this returns, which lets a test hold the alert and see what has not happened
        // yet.
        co_await m_script.call(operation, operation + arguments);
    }

    Script& m_script;
};

// Stands in for everything the controller does outside itself. The lambdas it hands out keep a
// pointer to it, so it must stay alive, and must not be moved, while a controller or a suspended
// call can still use them.
class FakeEnvironment {
public:
    explicit FakeEnvironment(Script& script) : m_script(script) {}

    EjectionControllerEnvironment make(std::shared_ptr<EjectionPromptPresenting> presenter) {
        EjectionControllerEnvironment env;
        // The volume is ignored, as these flows work on disk(). The lambda itself is no coroutine:
        // it starts outcome(), which keeps its strings by value, so a held call does not depend on
        // the lambda's temporaries.
        env.eject = [this](Volume) { return outcome(QStringLiteral("eject"), QStringLiteral("eject")); };
        // The flag becomes part of the log, so the expected "quickEject(false)" also checks that
        // the first attempt does not ask for a forced quit.
        env.quickEject = [this](Volume, bool forceQuit) {
            return outcome(QStringLiteral("quickEject"), forceQuit ? QStringLiteral("quickEject(true)")
                                                                   : QStringLiteral("quickEject(false)"));
        };
        // Logs the process names of the list it was handed, which shows that the holders the user
        // was asked about are the ones acted upon. It uses `name`, so an application asked about
        // as "Mousepad" is logged here as "mousepad".
        env.forceQuitAndEject = [this](Volume, QList<BlockingProcess> shown) {
            QStringList names;
            for (const auto& p : shown)
                names.append(p.name);
            return outcome(QStringLiteral("forceQuitAndEject"),
                           QStringLiteral("forceQuitAndEject(%1)").arg(names.join(QStringLiteral(", "))));
        };
        env.forceEject = [this](Volume) {
            return outcome(QStringLiteral("forceEject"), QStringLiteral("forceEject"));
        };
        // The answer is queued under "stop" while the log says "stopBackup"; rows have to use the
        // right one on each side.
        env.stopBackupAndEject = [this](Volume) {
            return outcome(QStringLiteral("stop"), QStringLiteral("stopBackup"));
        };
        env.waitForBackupAndEject = [this](Volume, CancellationToken token) {
            return wait(std::move(token));
        };
        env.resolveBackupActivity = [this](Volume) { return resolveActivity(); };
        // The service a refusal names is found among the holders as detection would find it.
        env.findService = [](Volume, QString name) -> QCoro::Task<std::optional<BlockingProcess>> {
            const BlockingProcess holder = holderNamed(name, 812);
            // An ordinary program or an indexer is not a service to quit, so the controller gets
            // nothing back. That is what sends "vim" and "tracker-extract" to the plain force
            // eject question in ejectError().
            if (holder.role == ProcessRole::ordinary || holder.role == ProcessRole::indexer)
                co_return std::nullopt;
            co_return holder;
        };
        // Logs the display name, so a service of the init system appears as "minidlnad
        // (minidlna.service)" and can be compared with the name used in the question before it.
        env.quitBlockingService = [this](BlockingProcess service) { return quit(service.displayName()); };
        // Notifications are written straight to the log and take no answer, as nobody replies to
        // them. They cannot be held either, unlike the calls that go through Script::call().
        env.notifyEjectionSuccess = [this](Volume volume) {
            m_script.log.append(QStringLiteral("notifySuccess(%1)").arg(volume.name));
        };
        env.notifyEjectionFailure = [this](Volume volume, QString why) {
            m_script.log.append(QStringLiteral("notifyFailure(%1, %2)").arg(volume.name, why));
        };
        env.notifySystemProcessBlocking = [this](QString volumeName, QStringList names) {
            m_script.log.append(
                QStringLiteral("notifySystem(%1: %2)").arg(volumeName, names.join(QStringLiteral(", "))));
        };
        // The second string is not logged, so no row checks it.
        env.notifyBackupWaitStarted = [this](QString volumeName, QString) {
            m_script.log.append(QStringLiteral("notifyWaitStarted(%1)").arg(volumeName));
        };
        env.refresh = [this](Volume) { return refresh(); };
        // Decides which mounts count as volumes that can be ejected first. /media/disk/inner and
        // /media/other are listed; a mount at /media/disk/tmp is not, and its row expects advice
        // without a button.
        env.volumes = [] {
            return QList<Volume>{disk(),
                                 {QStringLiteral("Inner"), QStringLiteral("/media/disk/inner"), {}, {}},
                                 {QStringLiteral("Other"), QStringLiteral("/media/other"), {}, {}}};
        };
        // "yes" means that the other volume is gone and the eject of the disk may be tried again.
        // The log has the path, not the name, so it shows which mount was picked.
        env.ejectFirst = [this](Volume first) -> QCoro::Task<bool> {
            const QString answer = co_await m_script.call(QStringLiteral("ejectFirst"),
                                                          QStringLiteral("ejectFirst(%1)").arg(first.path));
            co_return yes(answer);
        };
        // The hold as the fake was handed it, with what identifies it, so that a table sees it was the
        // one shown; answered "released", or another outcome's kind with its words ("changed:why").
        env.releaseHold = [this](Volume volume, KernelHold hold) -> QCoro::Task<KernelHoldRelease::Outcome> {
            // For the swap file this gives "releaseHold(Disk:  /media/disk/swap 801:13
            // 1767225600123456789 0)". The two spaces after the colon are right: a swap file has
            // no device, so that field is empty.
            const QString answer = co_await m_script.call(
                QStringLiteral("releaseHold"),
                QStringLiteral("releaseHold(%1: %2 %3 %4:%5 %6 %7)")
                    .arg(volume.name, hold.device, hold.filePath, QString::number(hold.fileDevice, 16))
                    .arg(hold.fileInode)
                    .arg(hold.fileChanged)
                    .arg(hold.loopSequence));
            using Kind = KernelHoldRelease::Outcome::Kind;
            // The keys are the answers a row may give. Unlike the other fakes this one has no
            // meaning for an empty answer: a release nobody queued an answer for stops the program
            // below.
            static const QHash<QString, Kind> kinds{{"released", Kind::released},
                                                    {"changed", Kind::changed},
                                                    {"notPermitted", Kind::notPermitted},
                                                    {"failed", Kind::failed},
                                                    {"unknown", Kind::unknown}};
            const QString kind = answer.section(QLatin1Char(':'), 0, 0);
            if (!kinds.contains(kind))
                qFatal("unknown release outcome '%s'", qPrintable(answer));
            // "changed:it is not the swap file shown" is split into the kind and the words.
            // "notPermitted" comes without words, and its row expects the message "it could not be
            // released" instead.
            co_return KernelHoldRelease::Outcome{kinds.value(kind), answer.section(QLatin1Char(':'), 1)};
        };
        env.presenter = std::move(presenter);
        return env;
    }

    // Like the real wait, a cancelled wait ends early; off, it ignores the cancel.
    bool waitEndsWhenCancelled = true;

private:
    // The shared path of the eject operations: log, hold if asked to, then turn the answer into an
    // EjectionResult. `operation` finds the answer and `entry` is what the log shows, as the two
    // can differ.
    QCoro::Task<EjectionResult> outcome(QString operation, QString entry) {
        const QString answer = co_await m_script.call(operation, entry);
        co_return result(answer);
    }
    // Runs until released, or cancelled, when no answer is queued.
    QCoro::Task<EjectionResult> wait(CancellationToken token) {
        // Does not go through Script::call(), because a wait without an answer is no mistake: it
        // is a backup still running, so it stays suspended instead of being logged as unanswered.
        m_script.log.append(QStringLiteral("wait"));
        // Taken in a statement of its own so that the request is used up whether or not an answer
        // is queued. A request holds the wait even when its answer is already there.
        const bool held = m_script.takeSuspend(QStringLiteral("wait"));
        if (held || !m_script.hasAnswer(QStringLiteral("wait"))) {
            const Completion<bool> resumed = m_script.suspend(QStringLiteral("wait"));
            // Read once, when the wait begins, so a test has to set the flag before it starts the
            // wait. The lambda captures the completion by value and can therefore still finish it
            // after this scope is left.
            if (waitEndsWhenCancelled)
                token.onCancelled(&m_context, [resumed] { resumed.complete(true); });
            co_await resumed;
        }
        // Ended by the cancel: a timeout, which would raise a prompt if it were not dropped.
        co_return result(m_script.take(QStringLiteral("wait")).value_or(QStringLiteral("timeout")));
    }
    QCoro::Task<BackupActivity> resolveActivity() {
        const QString answer = co_await m_script.call(QStringLiteral("activity"), QStringLiteral("activity"));
        co_return activity(answer);
    }
    QCoro::Task<PrivilegedQuitOutcome> quit(QString name) {
        const QString answer = co_await m_script.call(QStringLiteral("quitService"),
                                                      QStringLiteral("quitService(%1)").arg(name));
        co_return quitOutcome(answer);
    }
    QCoro::Task<> refresh() {
        // Needs no answer, so rows list "refresh" in the expected log without queueing anything
        // for it.
        co_await m_script.call(QStringLiteral("refresh"), QStringLiteral("refresh"), false);
    }

    Script& m_script;
    QObject m_context;
};

// Everything one row needs, built afresh for each so that answers, log and flags do not carry
// over.
struct Fixture {
    explicit Fixture(const QStringList& answers) : script(answers) {}
    // A row that failed half-way may have left a resumption queued: let it run while the fakes live.
    ~Fixture() { settle(); }

    // The order of these members matters. They are built from top to bottom, and `fakes` and the
    // controller's environment refer to `script`; they are destroyed in reverse, so the fixture
    // lets go of the controller before the things it calls.
    Script script;
    FakeEnvironment fakes{script};
    std::shared_ptr<VolumeEjectionController> controller =
        std::make_shared<VolumeEjectionController>(fakes.make(std::make_shared<ScriptedPresenter>(script)));
};

// An already completed task, which gives start() one return type although startWaitingForBackup()
// hands back nothing to wait for.
QCoro::Task<> finished() {
    co_return;
}

// Starts an entry operation; it runs until its first held call (or to its end).
QCoro::Task<> start(VolumeEjectionController& controller, const QString& entry) {
    // Returns the controller's own task and is no coroutine itself, so nothing here keeps the
    // reference to `entry` after the call.
    if (entry == QLatin1String("eject"))
        return controller.eject(disk());
    if (entry == QLatin1String("quitHoldersAndEject"))
        return controller.quitHoldersAndEject(disk());
    if (entry == QLatin1String("stopBackupAndEject"))
        return controller.stopBackupAndEject(disk());
    if (entry == QLatin1String("forceEject"))
        return controller.forceEject(disk(), false);
    if (entry == QLatin1String("startWaitingForBackup")) {
        // The wait goes on after this returns. Waiting for the returned task says nothing about
        // its end, so callers run settle() to let it progress.
        controller.startWaitingForBackup(disk());
        return finished();
    }
    qFatal("unknown entry '%s'", qPrintable(entry));
}

// The operation that answers an entry's first call, and what that call logs.
QString firstOperation(const QString& entry) {
    // "quitHoldersAndEject" first calls quickEject and "stopBackupAndEject" first calls the
    // operation queued as "stop". flowRow() uses the name to queue a row's first answer.
    static const QHash<QString, QString> operations{{"eject", "eject"},
                                                    {"quitHoldersAndEject", "quickEject"},
                                                    {"stopBackupAndEject", "stop"},
                                                    {"forceEject", "forceEject"},
                                                    {"startWaitingForBackup", "wait"}};
    return operations.value(entry);
}
QStringList firstLog(const QString& entry) {
    // A wait begins with two entries, as it is announced before it starts; the others begin with
    // one.
    static const QHash<QString, QStringList> logs{{"eject", {"eject"}},
                                                  {"quitHoldersAndEject", {"quickEject(false)"}},
                                                  {"stopBackupAndEject", {"stopBackup"}},
                                                  {"forceEject", {"forceEject"}},
                                                  {"startWaitingForBackup", {kWaitStarted, "wait"}}};
    return logs.value(entry);
}

void addFlowColumns() {
    // The names must match those fetched in runFlow(), and the order must match the values
    // flowRow() streams in.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("waitingAfter");
}

// One flow: `entry` meets `first`, then the other answers in their turn; `tail` is what is logged
// after the entry's first call.
void flowRow(const QString& name, const QString& entry, const QString& first, const QStringList& more,
             const QStringList& tail, bool waitingAfter = false) {
    // flowRow("eject/success", "eject", "ok", {}, {kSuccess}) becomes the answers {"eject=ok"} and
    // the expected log {"eject", "notifySuccess(Disk)"}. The first answer is queued ahead of
    // `more`, which matters when an operation runs twice, as when an eject is repeated after a
    // hold was released.
    QTest::newRow(qPrintable(name)) << entry
                                    << (QStringList{firstOperation(entry) + QLatin1Char('=') + first} + more)
                                    << (firstLog(entry) + tail) << waitingAfter;
}

// The operations guards_data() tries as the second one. Each must be known to start(), which stops
// the program otherwise.
const QStringList kEntries{"eject", "quitHoldersAndEject", "stopBackupAndEject", "forceEject",
                           "startWaitingForBackup"};

} // namespace

// Qt Test runs the private slots and feeds a slot from the one of the same name ending in "_data".
// runFlow() stands outside that section because it is a helper that needs a row's data and must
// not run by itself.
class VolumeEjectionControllerTest : public QObject {
    Q_OBJECT

    void runFlow() {
        QFETCH(QString, entry);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, expected);
        QFETCH(bool, waitingAfter);
        // A new fixture for the row. The checks below return from this function when they fail,
        // and the fixture's destructor then clears up what was left running.
        Fixture f(answers);
        // Runs the event loop until the entry's task is finished. What continues beyond the task,
        // a wait and the prompts that follow it, is brought along by settle().
        QCoro::waitFor(start(*f.controller, entry));
        settle();
        // Compared first because the log tells most about a failure: which call came unexpectedly,
        // was missing or was out of order.
        QCOMPARE(f.script.log, expected);
        QVERIFY(!f.controller->isEjecting());
        QCOMPARE(f.controller->isWaitingForBackup(), waitingAfter);
        // Catches what the log alone might not explain: an answer the row provided for a call that
        // was not made.
        QCOMPARE(f.script.unused(), QStringList());
        // Rows that choose to keep waiting end with a wait still running. It is cancelled after
        // the checks, so that it does not stay suspended when the fixture goes.
        f.controller->cancelWaiting();
        settle();
    }

private slots:
    // Each entry operation against each outcome of its first call.
    void firstOutcome_data() {
        addFlowColumns();
        // The answer for a plain refusal, with no holder named in it.
        const QString busy = QStringLiteral("error:") + kBusy;
        const QString eject = QStringLiteral("eject"), quitHolders = QStringLiteral("quitHoldersAndEject"),
                      stop = QStringLiteral("stopBackupAndEject"),
                      wait = QStringLiteral("startWaitingForBackup");

        flowRow("eject/success", eject, "ok", {}, {kSuccess});
        // Holders, even system ones, are only re-read: the menu then shows them.
        flowRow("eject/blocked", eject, "blocked:less, tracker-extract", {}, {"refresh"});
        // From the menu's eject an error is shown as an alert. The background wait and the direct
        // force eject below report the same error by notification.
        flowRow("eject/error", eject, busy, {"showEjectFailed=ok"}, {ejectFailed(reason(kBusy))});
        // The direct eject is expected to drop this outcome and the timeout without a prompt, a
        // notification or a refresh. The same two outcomes lead to questions after quitting
        // holders, stopping a backup or waiting.
        flowRow("eject/busy holder", eject, "busyHolder:borg", {}, {});
        flowRow("eject/timeout", eject, "timeout", {}, {});

        flowRow("quitHoldersAndEject/success", quitHolders, "ok", {}, {kSuccess});
        flowRow("quitHoldersAndEject/blocked", quitHolders, "blocked:less, vim",
                {"confirmForceQuit=yes", "forceQuitAndEject=ok"},
                {"confirmForceQuit(Disk: less, vim)", "forceQuitAndEject(less, vim)", kSuccess});
        flowRow("quitHoldersAndEject/blocked, asked by the names users know", quitHolders,
                "blocked:mousepad=Mousepad, vim", {"confirmForceQuit=yes", "forceQuitAndEject=ok"},
                {"confirmForceQuit(Disk: Mousepad, vim)", "forceQuitAndEject(mousepad, vim)", kSuccess});
        flowRow("quitHoldersAndEject/error", quitHolders, busy, {"showEjectFailed=ok"},
                {ejectFailed(reason(kBusy))});
        // Shows the name reaching the question. What follows a "yes" is covered by
        // busyHolderAfterRelease().
        flowRow("quitHoldersAndEject/busy holder", quitHolders, "busyHolder:vim", {"confirmForceEject=no"},
                {"confirmForceEject(Disk, vim)"});
        flowRow("quitHoldersAndEject/timeout", quitHolders, "timeout", {"askAfterReleaseTimeout=cancel"},
                {"askAfterReleaseTimeout(Disk)"});

        flowRow("stopBackupAndEject/success", stop, "ok", {}, {kSuccess});
        flowRow("stopBackupAndEject/blocked by apps", stop, "blocked:less", {}, {"refresh"});
        // With a service among the holders only the service is reported, and no refresh is
        // expected; with applications alone, in the row before, the holders are re-read without a
        // notification.
        flowRow("stopBackupAndEject/blocked by a service", stop, "blocked:less, borg", {},
                {"notifySystem(Disk: borg)"});
        // A refusal naming a busy holder is still only reported here.
        flowRow("stopBackupAndEject/error", stop, "error:" + kBorgRefusal, {}, {failure(kBorgRefusal)});
        flowRow("stopBackupAndEject/busy holder", stop, "busyHolder:vim", {"confirmForceEject=no"},
                {"confirmForceEject(Disk, vim)"});
        flowRow("stopBackupAndEject/timeout", stop, "timeout", {"askAfterReleaseTimeout=cancel"},
                {"askAfterReleaseTimeout(Disk)"});

        flowRow("wait/success", wait, "ok", {}, {kSuccess});
        // Blocked by applications alone, a finished wait ends without a word and without the
        // refresh that stopBackupAndEject does in the same case.
        flowRow("wait/blocked by apps", wait, "blocked:less", {}, {});
        flowRow("wait/blocked by a service", wait, "blocked:less, baloo_file", {},
                {"notifySystem(Disk: baloo_file)"});
        flowRow("wait/error", wait, busy, {}, {failure(kBusy)});
        // A volume that has disappeared needs no report after a wait: the expected log ends with
        // the wait itself.
        flowRow("wait/volume gone", wait, "gone", {}, {});
        flowRow("wait/busy holder", wait, "busyHolder:vim", {"confirmForceEject=no"},
                {"confirmForceEject(Disk, vim)"});
        flowRow("wait/timeout", wait, "timeout", {"askAfterReleaseTimeout=cancel"},
                {"askAfterReleaseTimeout(Disk)"});

        flowRow("forceEject/success", "forceEject", "ok", {}, {kSuccess});
        // Called directly, a force eject reports an error by notification and drops the remaining
        // outcomes below. It is not followed by the question or the advice that a force eject
        // within another flow can lead to.
        flowRow("forceEject/error", "forceEject", busy, {}, {failure(kBusy)});
        flowRow("forceEject/blocked", "forceEject", "blocked:less", {}, {});
        flowRow("forceEject/busy holder", "forceEject", "busyHolder:borg", {}, {});
        flowRow("forceEject/timeout", "forceEject", "timeout", {}, {});
    }
    void firstOutcome() { runFlow(); }

    // Holders left by quitting the applications, and what follows a force quit.
    void holdersAfterUnlock_data() {
        addFlowColumns();
        const QString quitHolders = QStringLiteral("quitHoldersAndEject");
        // Declining is followed by a refresh, since some of the holders may have quit before the
        // question was asked.
        flowRow("apps, force quit declined", quitHolders, "blocked:less, vim", {"confirmForceQuit=no"},
                {"confirmForceQuit(Disk: less, vim)", "refresh"});
        // After a force quit the refresh comes before the alert; in the rows with system holders,
        // where nothing was forced, it comes after it. The alert lists only what the second
        // attempt still found, here "vim" and no longer "less".
        flowRow("apps survive the force quit", quitHolders, "blocked:less, vim",
                {"confirmForceQuit=yes", "forceQuitAndEject=blocked:vim", "showStillBlocked=ok"},
                {"confirmForceQuit(Disk: less, vim)", "forceQuitAndEject(less, vim)", "refresh",
                 "showStillBlocked(Disk: vim)"});
        // After a force quit nothing is reported as a system holder; the alert lists what is left.
        flowRow("indexer survives the force quit", quitHolders, "blocked:less",
                {"confirmForceQuit=yes", "forceQuitAndEject=blocked:tracker-extract", "showStillBlocked=ok"},
                {"confirmForceQuit(Disk: less)", "forceQuitAndEject(less)", "refresh",
                 "showStillBlocked(Disk: tracker-extract)"});
        // The error after a force quit is a notification, whereas the same error on the first
        // attempt is an alert.
        flowRow("force quit, then an error", quitHolders, "blocked:less",
                {"confirmForceQuit=yes", "forceQuitAndEject=error:" + kBusy},
                {"confirmForceQuit(Disk: less)", "forceQuitAndEject(less)", failure(kBusy)});
        flowRow("force quit, then a busy holder", quitHolders, "blocked:less",
                {"confirmForceQuit=yes", "forceQuitAndEject=busyHolder:vim", "confirmForceEject=no"},
                {"confirmForceQuit(Disk: less)", "forceQuitAndEject(less)", "confirmForceEject(Disk, vim)"});
        // Not asked, so not "did not quit gracefully": the user saves and closes them, or ends them.
        flowRow("an app that could not be asked, ended", quitHolders, "blocked:less, mousepad!",
                {"confirmEndApps=yes", "forceQuitAndEject=ok"},
                {"confirmEndApps(Disk: less, mousepad)", "forceQuitAndEject(less, mousepad)", kSuccess});
        // "mousepad!" carries the mark for windows out of reach, which changes the question from
        // confirmForceQuit to confirmEndApps. Declining ends in a refresh, as with the ordinary
        // question.
        flowRow("an app that could not be asked, left to the user", quitHolders, "blocked:mousepad!",
                {"confirmEndApps=no"}, {"confirmEndApps(Disk: mousepad)", "refresh"});
        // The terminal taken from the "~" mark becomes part of the name in the question, while the
        // operation still gets the bare "vim".
        flowRow("an editor left in its terminal, ended", quitHolders, "blocked:vim~",
                {"confirmEndApps=yes", "forceQuitAndEject=ok"},
                {"confirmEndApps(Disk: vim (it runs in xterm: save your work in it and quit it there))",
                 "forceQuitAndEject(vim)", kSuccess});
        // Ending it would end others: no force is offered, whatever else holds the volume.
        flowRow("a container's first process: still blocked, saying why", quitHolders, "blocked:less, sh#",
                {"showStillBlocked=ok"},
                {"showStillBlocked(Disk: less, sh (it is the first process of a container, whose 2 other "
                 "processes "
                 "would end with it: stop the container))",
                 "refresh"});
        // A volume that is gone is neither success nor failure here: nothing is logged after the
        // force quit.
        flowRow("the volume went while the question was open", quitHolders, "blocked:less",
                {"confirmForceQuit=yes", "forceQuitAndEject=gone"},
                {"confirmForceQuit(Disk: less)", "forceQuitAndEject(less)"});

        // System holders: reported (only they), all holders shown, no force quit offered, then re-read.
        flowRow("indexer among the holders", quitHolders, "blocked:less, tracker-extract",
                {"showStillBlocked=ok"},
                {"notifySystem(Disk: tracker-extract)", "showStillBlocked(Disk: less, tracker-extract)",
                 "refresh"});
        // The notification picks the two system holders out of three and keeps their order; the
        // alert lists all three, "less" in its place between them.
        flowRow("backup helper and file events", quitHolders, "blocked:restic, less, baloo_file_extractor",
                {"showStillBlocked=ok"},
                {"notifySystem(Disk: restic, baloo_file_extractor)",
                 "showStillBlocked(Disk: restic, less, baloo_file_extractor)", "refresh"});
        // One row for each known name, so that a name dropped from the recognised ones fails under
        // its own title. An unrecognised name would lead to confirmForceQuit, for which no answer
        // is queued.
        for (const char* service :
             {"borg", "restic", "borgmatic", "tracker-extract", "baloo_file", "baloo_file_extractor",
              "updatedb", "updatedb.plocate", "plocate-build"}) {
            flowRow(QStringLiteral("system holder %1").arg(service), quitHolders,
                    QStringLiteral("blocked:less, ") + service, {"showStillBlocked=ok"},
                    {QStringLiteral("notifySystem(Disk: %1)").arg(service),
                     QStringLiteral("showStillBlocked(Disk: less, %1)").arg(service), "refresh"});
        }
        // Different capitals or a missing last letter make an ordinary program, so the force quit
        // is offered and no system notification appears.
        flowRow("names compare exactly", quitHolders, "blocked:Baloo_File, Borg, baloo_fil",
                {"confirmForceQuit=no"}, {"confirmForceQuit(Disk: Baloo_File, Borg, baloo_fil)", "refresh"});
    }
    void holdersAfterUnlock() { runFlow(); }

    // A refused eject: the refusal's text decides who is named and what is offered.
    void ejectError_data() {
        addFlowColumns();
        const QString eject = QStringLiteral("eject");
        const QString borg = QStringLiteral("error:") + kBorgRefusal;
        // The tool may report a full path. The rows expect the question to show "vim" alone.
        const QString vim = QStringLiteral("error:Unmount failed. Dissented by PID 90 (/usr/bin/vim)");
        // The activity is asked twice, before the question and again after a "yes", so two answers
        // are queued for it. The user may take long to reply, and a backup can start in the
        // meantime.
        const QStringList idleAccepted{"activity=idle", "confirmEjectDespiteSystemService=yes",
                                       "activity=idle"};
        const QStringList idleAcceptedLog{"activity", "confirmEjectDespiteSystemService(Disk, borg)",
                                          "activity"};

        flowRow("error of the tool itself", eject, "other:diskutil not found", {"showEjectFailed=ok"},
                {ejectFailed("diskutil not found")});
        flowRow("app busy holder, declined", eject, vim, {"confirmForceEject=no"},
                {"confirmForceEject(Disk, vim)"});
        flowRow("app busy holder, forced", eject, vim, {"confirmForceEject=yes", "forceEject=ok"},
                {"confirmForceEject(Disk, vim)", "forceEject", kSuccess});
        // When the user forces the eject out of a refused eject and an application holds the
        // volume, the failure is only notified. The advice to shut down belongs to the flows in
        // busyHolderAfterRelease().
        flowRow("app busy holder, force eject fails", eject, vim,
                {"confirmForceEject=yes", "forceEject=error:" + kBusy},
                {"confirmForceEject(Disk, vim)", "forceEject", failure(kBusy)});
        flowRow("app busy holder, force eject blocked", eject, vim,
                {"confirmForceEject=yes", "forceEject=blocked:vim"},
                {"confirmForceEject(Disk, vim)", "forceEject"});
        // The refusal has no parentheses, so the name is empty; the question must then be asked
        // without a name, logged as "-".
        flowRow("unnamed busy holder", eject, "error:Dissented by PID 90", {"confirmForceEject=no"},
                {"confirmForceEject(Disk, -)"});
        // Only the refusal's kind counts: a tool that could not run is no busy holder, whatever it said.
        flowRow("a busy holder's words in another error", eject, "other:Dissented by PID 90 (vim)",
                {"showEjectFailed=ok"}, {ejectFailed("Dissented by PID 90 (vim)")});
        // findService() returns nothing for an indexer, so the backup check is skipped and the
        // force eject question comes at once.
        flowRow("indexer busy holder is no backup", eject, "error:Dissented by PID 3 (tracker-extract)",
                {"confirmForceEject=no"}, {"confirmForceEject(Disk, tracker-extract)"});

        // While a backup runs nothing is asked: the flow turns to stopping it and goes on like
        // stopBackupAndEject.
        flowRow("backup busy holder while backing up", eject, borg, {"activity=active", "stop=ok"},
                {"activity", "stopBackup", kSuccess});
        // An unknown state is treated like a running backup, so no force eject is offered that
        // could cut one off. The stop then ends as "blocked", which shows that its usual refresh
        // follows here too.
        flowRow("backup busy holder, backup state unknown", eject, borg,
                {"activity=indeterminate", "stop=blocked:less"}, {"activity", "stopBackup", "refresh"});
        flowRow("backup busy holder, idle, declined", eject, borg,
                {"activity=idle", "confirmEjectDespiteSystemService=no"},
                {"activity", "confirmEjectDespiteSystemService(Disk, borg)"});
        flowRow("a backup front end's busy holder, idle, declined", eject,
                "error:Dissented by PID 7 (borgmatic)",
                {"activity=idle", "confirmEjectDespiteSystemService=no"},
                {"activity", "confirmEjectDespiteSystemService(Disk, borgmatic)"});
        // The second check finds a backup that was not there at the first. The flow must then stop
        // it properly, although the user has already agreed to force the eject.
        flowRow(
            "backup busy holder, backup started while asking", eject, borg,
            {"activity=idle", "confirmEjectDespiteSystemService=yes", "activity=active", "stop=ok"},
            {"activity", "confirmEjectDespiteSystemService(Disk, borg)", "activity", "stopBackup", kSuccess});
        flowRow("backup busy holder, idle, forced", eject, borg, idleAccepted + QStringList{"forceEject=ok"},
                idleAcceptedLog + QStringList{"forceEject", kSuccess});
        // A force eject that times out here ends without a message. With "busyHolder:borg"
        // instead, the next row, the offer to quit the service follows.
        flowRow("backup busy holder, idle, force eject timed out", eject, borg,
                idleAccepted + QStringList{"forceEject=timeout"},
                idleAcceptedLog + QStringList{"forceEject"});
        flowRow("backup busy holder, idle, force eject meets a busy holder", eject, borg,
                idleAccepted + QStringList{"forceEject=busyHolder:borg", "confirmQuitService=no"},
                idleAcceptedLog + QStringList{"forceEject", "confirmQuitService(Disk, borg)"});
    }
    void ejectError() { runFlow(); }

    // The system keeps the volume: the alert offers a button for each hold Tovrin lets go of, as the
    // menu does; the one chosen acts on that hold as the refusal named it, then the eject runs again.
    void kernelHolds_data() {
        addFlowColumns();
        const QString eject = QStringLiteral("eject");
        // The alert for holds of both kinds. The first row adds "stacked" to the refusal and
        // expects the same buttons, since a stacked device has none of its own.
        const QString loopAndSwap = QStringLiteral(
            "offerHoldRelease(Disk: Detach Loop Device /dev/loop4 | Turn Off Swap File | Cancel)");
        const QString swapOnly = QStringLiteral("offerHoldRelease(Disk: Turn Off Swap File | Cancel)");
        // The full identity of the hold: device, path, device number and inode, change time, loop
        // sequence. Checking it all shows that the release gets the hold that was on offer and not
        // one looked up again by path.
        const QString releaseSwap =
            QStringLiteral("releaseHold(Disk:  /media/disk/swap 801:13 1767225600123456789 0)");
        const QString releaseLoop =
            QStringLiteral("releaseHold(Disk: /dev/loop4 /media/disk/disk.img 801:12 0 40)");
        // Builds the expected alert from the same refusal text as the row's answer, so it follows
        // the wording of EjectionError.
        const auto advice = [](const QString& refusal) {
            return ejectFailed(holdError(refusal).description());
        };
        const QString notReleased = QStringLiteral("swap file /media/disk/swap was not released: ");

        flowRow("the swap file turned off, then ejected", eject, "held:loop, swap, stacked",
                {"offerHoldRelease=Turn Off Swap File", "releaseHold=released", "eject=ok"},
                {loopAndSwap, releaseSwap, "eject", kSuccess});
        // Releasing one hold does not assume that the others are gone. The repeated eject is
        // refused again, and the second alert offers what that new refusal names, the swap file
        // alone. The first eject answer comes from `first`, the second from this list.
        flowRow("the loop device detached, then the swap file still holds it", eject, "held:loop, swap",
                {"offerHoldRelease=Detach Loop Device /dev/loop4", "releaseHold=released", "eject=held:swap",
                 "offerHoldRelease=cancel"},
                {loopAndSwap, releaseLoop, "eject", swapOnly});
        // "Cancel" is the button itself and "cancel" in the row before is an answer outside the
        // buttons; both must count as no choice and end the flow.
        flowRow("cancelled", eject, "held:loop, swap", {"offerHoldRelease=Cancel"}, {loopAndSwap});
        flowRow(
            "another file in the hold's place: not released, and said so", eject, "held:swap",
            {"offerHoldRelease=Turn Off Swap File", "releaseHold=changed:it is not the swap file shown",
             "showEjectFailed=ok"},
            {swapOnly, releaseSwap, "refresh", ejectFailed(notReleased + "it is not the swap file shown")});
        flowRow("refused without a word", eject, "held:swap",
                {"offerHoldRelease=Turn Off Swap File", "releaseHold=notPermitted", "showEjectFailed=ok"},
                {swapOnly, releaseSwap, "refresh", ejectFailed(notReleased + "it could not be released")});
        // The outcome is not known for certain, so it is handled like a failure: the state is
        // re-read and the message shown, and no second eject may appear in the log.
        flowRow(
            "done, not seen gone: no eject", eject, "held:swap",
            {"offerHoldRelease=Turn Off Swap File", "releaseHold=unknown:still listed", "showEjectFailed=ok"},
            {swapOnly, releaseSwap, "refresh", ejectFailed(notReleased + "still listed")});
        // Neither hold can be released from here, the loop device because its file was not seen,
        // so the alert has no buttons and needs only to be dismissed.
        flowRow("nothing Tovrin lets go of: the advice alone", eject, "held:unseen, stacked",
                {"showEjectFailed=ok"}, {advice("held:unseen, stacked")});

        // The path in the refusal is matched with the volume list, and the button uses the name
        // found there, "Inner", not the path.
        const QString inner = QStringLiteral("offerHoldRelease(Disk: Eject \"Inner\" First | Cancel)");
        flowRow("a volume mounted inside goes first", eject, "inside:/media/disk/inner",
                {"offerHoldRelease=Eject \"Inner\" First", "ejectFirst=yes", "eject=ok"},
                {inner, "ejectFirst(/media/disk/inner)", "eject", kSuccess});
        // After a "no" there is no second eject and no further message.
        flowRow("the volume inside stays: its own flow said why", eject, "inside:/media/disk/inner",
                {"offerHoldRelease=Eject \"Inner\" First", "ejectFirst=no"},
                {inner, "ejectFirst(/media/disk/inner)"});
        flowRow("another mount inside: the advice alone", eject, "inside:/media/disk/tmp",
                {"showEjectFailed=ok"}, {advice("inside:/media/disk/tmp")});
        // The loop device's file system is mounted at /media/other, which is a listed volume. The
        // button therefore offers to eject that volume first rather than to detach the device
        // beneath it.
        flowRow("a loop device whose file system is a volume", eject, "held:loop@/media/other, unseen",
                {"offerHoldRelease=Eject \"Other\" First", "ejectFirst=yes", "eject=ok"},
                {"offerHoldRelease(Disk: Eject \"Other\" First | Cancel)", "ejectFirst(/media/other)",
                 "eject", kSuccess});
        // The offer belongs to the refusal, not to the entry. The repeated attempt is a plain
        // "eject", not another quickEject.
        flowRow("after quitting the holders too", "quitHoldersAndEject", "held:swap",
                {"offerHoldRelease=Turn Off Swap File", "releaseHold=released", "eject=ok"},
                {swapOnly, releaseSwap, "eject", kSuccess});
    }
    void kernelHolds() { runFlow(); }

    // Something still refuses after the backup let go.
    void busyHolderAfterRelease_data() {
        addFlowColumns();
        const QString quitHolders = QStringLiteral("quitHoldersAndEject");
        // The rows below reach the force eject after a "yes" and vary its result. An error, a
        // timeout and a block are all expected to end in the advice to shut down, since "vim" is
        // no service that could be quit.
        flowRow("forced", quitHolders, "busyHolder:vim", {"confirmForceEject=yes", "forceEject=ok"},
                {"confirmForceEject(Disk, vim)", "forceEject", kSuccess});
        flowRow("app still holds", quitHolders, "busyHolder:vim",
                {"confirmForceEject=yes", "forceEject=error:" + kBusy, "showShutDownAdvice=ok"},
                {"confirmForceEject(Disk, vim)", "forceEject", "showShutDownAdvice(Disk)"});
        flowRow("force eject timed out", quitHolders, "busyHolder:vim",
                {"confirmForceEject=yes", "forceEject=timeout", "showShutDownAdvice=ok"},
                {"confirmForceEject(Disk, vim)", "forceEject", "showShutDownAdvice(Disk)"});
        // "busyHolder" without a colon has no name, so the question logs "-". Without a name there
        // is no service to offer to quit either.
        flowRow("unnamed", quitHolders, "busyHolder",
                {"confirmForceEject=yes", "forceEject=blocked:less", "showShutDownAdvice=ok"},
                {"confirmForceEject(Disk, -)", "forceEject", "showShutDownAdvice(Disk)"});
        // Indexing services cannot be quit: straight to the advice.
        flowRow("indexer", quitHolders, "busyHolder:tracker-extract",
                {"confirmForceEject=yes", "forceEject=error:" + kBusy, "showShutDownAdvice=ok"},
                {"confirmForceEject(Disk, tracker-extract)", "forceEject", "showShutDownAdvice(Disk)"});
    }
    void busyHolderAfterRelease() { runFlow(); }

    // A force eject failed while a backup service holds the volume: offer to quit the service.
    void serviceStillHolding_data() {
        addFlowColumns();
        // One way into the situation: the entry, its first answer and everything up to the force
        // eject that fails.
        struct Door {
            const char* name;
            QString entry;
            QString first;
            QStringList answers;
            QStringList log;
        };
        // Three ways in, each with a different refusal of the force eject: blocked, error and busy
        // holder. They must lead to the same offer.
        const QList<Door> doors{
            {"eject despite the service",
             "eject",
             "error:" + kBorgRefusal,
             {"activity=idle", "confirmEjectDespiteSystemService=yes", "activity=idle",
              "forceEject=blocked:borg"},
             {"activity", "confirmEjectDespiteSystemService(Disk, borg)", "activity", "forceEject"}},
            {"busy holder after release",
             "quitHoldersAndEject",
             "busyHolder:borg",
             {"confirmForceEject=yes", "forceEject=error:" + kBusy},
             {"confirmForceEject(Disk, borg)", "forceEject"}},
            {"busy holder after a wait",
             "startWaitingForBackup",
             "busyHolder:borg",
             {"confirmForceEject=yes", "forceEject=busyHolder:borg"},
             {"confirmForceEject(Disk, borg)", "forceEject"}},
        };
        // One way on from the offer, with the answers and log that come after the failed force
        // eject.
        struct Ending {
            const char* name;
            QStringList answers;
            QStringList log;
        };
        const QString ask = QStringLiteral("confirmQuitService(Disk, borg)");
        const QString quit = QStringLiteral("quitService(borg)");
        // Six endings for each of the three ways in make 18 rows. After a service has been quit
        // there is one more force eject; if that is refused or times out, the advice follows
        // instead of a second offer.
        const QList<Ending> endings{
            {"quit declined", {"confirmQuitService=no"}, {ask}},
            {"quit, then ejected",
             {"confirmQuitService=yes", "quitService=ran", "forceEject=ok"},
             {ask, quit, "forceEject", kSuccess}},
            {"quit, still refused",
             {"confirmQuitService=yes", "quitService=ran", "forceEject=error:" + kBusy,
              "showShutDownAdvice=ok"},
             {ask, quit, "forceEject", "showShutDownAdvice(Disk)"}},
            {"quit, still timing out",
             {"confirmQuitService=yes", "quitService=ran", "forceEject=timeout", "showShutDownAdvice=ok"},
             {ask, quit, "forceEject", "showShutDownAdvice(Disk)"}},
            // The user dismissed the administrator prompt: nothing more.
            {"password prompt dismissed", {"confirmQuitService=yes", "quitService=cancelled"}, {ask, quit}},
            {"quit failed",
             {"confirmQuitService=yes", "quitService=failed", "showShutDownAdvice=ok"},
             {ask, quit, "showShutDownAdvice(Disk)"}},
        };
        for (const Door& door : doors) {
            for (const Ending& ending : endings) {
                // The door's answers go first because both parts may queue a forceEject answer:
                // the door's failure must be used for the first attempt and the ending's result
                // for the one after the quit.
                flowRow(QStringLiteral("%1/%2").arg(door.name, ending.name), door.entry, door.first,
                        door.answers + ending.answers, door.log + ending.log);
            }
        }
    }
    void serviceStillHolding() { runFlow(); }

    // A service of the init system among the holders is no program to force-quit: it is stopped
    // as its unit, with administrator rights, then the volume is force-ejected.
    void serviceOfTheInitSystem_data() {
        addFlowColumns();
        const QString quitHolders = QStringLiteral("quitHoldersAndEject");
        // "less" is an ordinary program, yet with the service beside it no force quit is asked
        // for. The fake reads the second holder as the name "minidlnad" in the unit
        // "minidlna.service".
        const QString blocked = QStringLiteral("blocked:less, minidlnad@minidlna.service");
        const QString ask = QStringLiteral("confirmQuitService(Disk, minidlnad (minidlna.service))");
        const QString quit = QStringLiteral("quitService(minidlnad (minidlna.service))");
        flowRow("stopped, then ejected", quitHolders, blocked,
                {"confirmQuitService=yes", "quitService=ran", "forceEject=ok"},
                {ask, quit, "forceEject", kSuccess});
        // Unlike in serviceStillHolding(), the flow that began with a list of holders ends with a
        // refresh when the service is not stopped, whether by the user's choice or by a failure.
        flowRow("declined", quitHolders, blocked, {"confirmQuitService=no"}, {ask, "refresh"});
        flowRow("password prompt dismissed", quitHolders, blocked,
                {"confirmQuitService=yes", "quitService=cancelled"}, {ask, quit, "refresh"});
        // The order is fixed too: the advice is shown first and the holders are re-read once it is
        // dismissed.
        flowRow("stop failed", quitHolders, blocked,
                {"confirmQuitService=yes", "quitService=failed", "showShutDownAdvice=ok"},
                {ask, quit, "showShutDownAdvice(Disk)", "refresh"});
        // Reached through a refused eject, the unit takes the path of a backup service: two
        // activity checks, the question, a force eject, and only when that fails the offer to stop
        // it. The second force eject answer is the one used after the stop.
        flowRow("a refusal naming the service", QStringLiteral("eject"),
                "error:Dissented by PID 9 (minidlnad@minidlna.service)",
                {"activity=idle", "confirmEjectDespiteSystemService=yes", "activity=idle",
                 "forceEject=error:" + kBusy, "confirmQuitService=yes", "quitService=ran", "forceEject=ok"},
                {"activity", "confirmEjectDespiteSystemService(Disk, minidlnad (minidlna.service))",
                 "activity", "forceEject", ask, quit, "forceEject", kSuccess});
    }
    void serviceOfTheInitSystem() { runFlow(); }

    // The backup was stopped but did not let go in time: every choice, from every way there.
    void releaseTimeout_data() {
        addFlowColumns();
        // One way to the timeout, together with the calls that come before the question.
        struct Door {
            const char* name;
            QString entry;
            QString first;
            QStringList answers;
            QStringList log;
        };
        const QList<Door> doors{
            {"quitHoldersAndEject", "quitHoldersAndEject", "timeout", {}, {}},
            {"quitHoldersAndEject after a force quit",
             "quitHoldersAndEject",
             "blocked:less",
             {"confirmForceQuit=yes", "forceQuitAndEject=timeout"},
             {"confirmForceQuit(Disk: less)", "forceQuitAndEject(less)"}},
            {"stopBackupAndEject", "stopBackupAndEject", "timeout", {}, {}},
            {"eject refused by a running backup",
             "eject",
             "error:" + kBorgRefusal,
             {"activity=active", "stop=timeout"},
             {"activity", "stopBackup"}},
            {"wait", "startWaitingForBackup", "timeout", {}, {}},
        };
        // One reply to the question. `waiting` says whether a wait must still be running when the
        // flow has ended.
        struct Choice {
            const char* name;
            QStringList answers;
            QStringList log;
            bool waiting;
        };
        const QString ask = QStringLiteral("askAfterReleaseTimeout(Disk)");
        // Five choices for each of the five ways in make 25 rows. "keep waiting" queues no answer
        // for the new wait, so the fake leaves it suspended and the flag stays up until runFlow()
        // cancels it.
        const QList<Choice> choices{
            {"cancel", {"askAfterReleaseTimeout=cancel"}, {ask}, false},
            // The flow ends and leaves a wait running, announced.
            {"keep waiting", {"askAfterReleaseTimeout=keepWaiting"}, {ask, kWaitStarted, "wait"}, true},
            {"force eject",
             {"askAfterReleaseTimeout=forceEject", "forceEject=ok"},
             {ask, "forceEject", kSuccess},
             false},
            {"force eject fails",
             {"askAfterReleaseTimeout=forceEject", "forceEject=error:" + kBusy},
             {ask, "forceEject", failure(kBusy)},
             false},
            {"force eject blocked",
             {"askAfterReleaseTimeout=forceEject", "forceEject=blocked:less"},
             {ask, "forceEject"},
             false},
        };
        for (const Door& door : doors) {
            for (const Choice& choice : choices) {
                flowRow(QStringLiteral("%1/%2").arg(door.name, choice.name), door.entry, door.first,
                        door.answers + choice.answers, door.log + choice.log, choice.waiting);
            }
        }
    }
    void releaseTimeout() { runFlow(); }

    // A second operation while the first is suspended at an awaited call or a prompt.
    void guards_data() {
        // `answers` serves both operations, `suspendAt` names the call at which the first is held,
        // and `secondLog` is what the second may add while it is held; an empty list means that it
        // is refused without a trace.
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QString>("suspendAt");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("secondLog");
        // A flow to hold at one point. Its answers also carry it to its end after the release,
        // since the test checks that none is left over.
        struct Held {
            const char* name;
            QString entry;
            QStringList answers;
            QString suspendAt;
        };
        const QList<Held> flows{
            {"eject at the disk tool", "eject", {"eject=ok"}, "eject"},
            {"eject at the failure alert",
             "eject",
             {"eject=other:x", "showEjectFailed=ok"},
             "showEjectFailed"},
            {"eject at the force eject question",
             "eject",
             {"eject=error:Dissented by PID 4 (vim)", "confirmForceEject=no"},
             "confirmForceEject"},
            {"quitHoldersAndEject at the force quit question",
             "quitHoldersAndEject",
             {"quickEject=blocked:less", "confirmForceQuit=no"},
             "confirmForceQuit"},
            {"quitHoldersAndEject at a busy holder's force eject",
             "quitHoldersAndEject",
             {"quickEject=busyHolder:vim", "confirmForceEject=yes", "forceEject=ok"},
             "forceEject"},
            {"stopBackupAndEject at the backup stop", "stopBackupAndEject", {"stop=ok"}, "stop"},
            {"stopBackupAndEject at the timeout question",
             "stopBackupAndEject",
             {"stop=timeout", "askAfterReleaseTimeout=cancel"},
             "askAfterReleaseTimeout"},
            {"quitHoldersAndEject at the service quit",
             "quitHoldersAndEject",
             {"quickEject=busyHolder:borg", "confirmForceEject=yes", "forceEject=error:" + kBusy,
              "confirmQuitService=yes", "quitService=cancelled"},
             "quitService"},
            {"forceEject from the menu", "forceEject", {"forceEject=ok"}, "forceEject"},
        };
        // Nine flows with five second operations each. No answers are queued for the second one,
        // so if it ran it would add at least one entry to the log, where none is expected.
        for (const Held& flow : flows) {
            for (const QString& second : kEntries) {
                QTest::addRow("%s/%s", flow.name, qPrintable(second))
                    << flow.entry << flow.answers << flow.suspendAt << second << QStringList();
            }
        }
        // While waiting only a stop and a second wait are refused.
        const QString wait = QStringLiteral("startWaitingForBackup");
        // A wait does not mark the controller as ejecting, so other operations run beside it. Here
        // the answers belong to the second operation; the wait gets none and is ended by a cancel.
        QTest::newRow("wait/eject") << wait << QStringList{"eject=ok"} << "wait"
                                    << "eject" << QStringList{"eject", kSuccess};
        QTest::newRow("wait/quitHoldersAndEject")
            << wait << QStringList{"quickEject=ok"} << "wait"
            << "quitHoldersAndEject" << QStringList{"quickEject(false)", kSuccess};
        QTest::newRow("wait/forceEject") << wait << QStringList{"forceEject=ok"} << "wait"
                                         << "forceEject" << QStringList{"forceEject", kSuccess};
        QTest::newRow("wait/stopBackupAndEject") << wait << QStringList() << "wait"
                                                 << "stopBackupAndEject" << QStringList();
        QTest::newRow("wait/startWaitingForBackup")
            << wait << QStringList() << "wait" << wait << QStringList();
    }
    void guards() {
        QFETCH(QString, first);
        QFETCH(QStringList, answers);
        QFETCH(QString, suspendAt);
        QFETCH(QString, second);
        QFETCH(QStringList, secondLog);
        Fixture f(answers);
        // Must be requested before the flow starts, because the flow runs at once up to its first
        // held call.
        f.script.suspendNext(suspendAt);
        // The task is kept so that it can be awaited after the release; it is still unfinished
        // while the second operation is tried.
        auto flow = start(*f.controller, first);
        QVERIFY(f.script.isSuspended(suspendAt));
        const bool waiting = first == QLatin1String("startWaitingForBackup");
        // The two flags exclude each other at this point: a held wait shows as waiting and any
        // other held flow as ejecting.
        QCOMPARE(f.controller->isEjecting(), !waiting);
        QCOMPARE(f.controller->isWaitingForBackup(), waiting);

        // Separates the first flow's entries from those of the second, which alone are compared
        // below.
        const qsizetype before = f.script.log.size();
        QCoro::waitFor(start(*f.controller, second));
        settle();
        QCOMPARE(f.script.log.mid(before), secondLog);
        // A refused operation, or one that has finished beside a wait, must leave the flags of the
        // first as they were. Clearing them would let a third operation in.
        QCOMPARE(f.controller->isEjecting(), !waiting);
        QCOMPARE(f.controller->isWaitingForBackup(), waiting);

        // A wait is ended by the cancel, as no answer is queued for it. Releasing it instead would
        // give a timeout, and with it a prompt.
        if (waiting)
            f.controller->cancelWaiting();
        else
            QVERIFY(f.script.release(suspendAt));
        QCoro::waitFor(std::move(flow));
        settle();
        // Shows that the first flow, undisturbed, lowers its flag at its end, so that later
        // operations are not refused.
        QVERIFY(!f.controller->isEjecting());
        QVERIFY(!f.controller->isWaitingForBackup());
        QCOMPARE(f.script.unused(), QStringList());
    }

    void stillBlockedAlertClosesBeforeTheRefresh() {
        Fixture f({"quickEject=blocked:less, tracker-extract", "showStillBlocked=ok"});
        // Holding the alert makes the order visible while it is open; a finished log would not
        // show whether the refresh had waited for the user.
        f.script.suspendNext(QStringLiteral("showStillBlocked"));
        auto flow = f.controller->quitHoldersAndEject(disk());
        // Shows that no refresh has been made yet. The additional parentheses keep the macro from
        // splitting the list at its commas.
        QCOMPARE(f.script.log, (QStringList{"quickEject(false)", "notifySystem(Disk: tracker-extract)",
                                            "showStillBlocked(Disk: less, tracker-extract)"}));
        QVERIFY(f.script.release(QStringLiteral("showStillBlocked")));
        QCoro::waitFor(std::move(flow));
        // Skips the three entries already checked, so the refresh must be the one call made after
        // the alert was closed.
        QCOMPARE(f.script.log.mid(3), QStringList{"refresh"});
        QVERIFY(!f.controller->isEjecting());
    }

    void forceEjectMarksEjectingWhileItRuns_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("from the menu") << "forceEject" << QStringList{"forceEject=ok"};
        // The wait's flag is already down when the user is asked.
        QTest::newRow("after a wait timed out")
            << "startWaitingForBackup"
            << QStringList{"wait=timeout", "askAfterReleaseTimeout=forceEject", "forceEject=ok"};
    }
    void forceEjectMarksEjectingWhileItRuns() {
        QFETCH(QString, entry);
        QFETCH(QStringList, answers);
        Fixture f(answers);
        f.script.suspendNext(QStringLiteral("forceEject"));
        auto flow = start(*f.controller, entry);
        // Needed for the second row: startWaitingForBackup() returns before the timeout, the
        // question and the force eject have all been reached.
        settle();
        QVERIFY(f.script.isSuspended(QStringLiteral("forceEject")));
        // Holds for both ways in: a force eject that grows out of a wait must raise the ejecting
        // flag as the direct one does, or a second operation could start beside it.
        QVERIFY(f.controller->isEjecting());
        QVERIFY(!f.controller->isWaitingForBackup());
        QVERIFY(f.script.release(QStringLiteral("forceEject")));
        QCoro::waitFor(std::move(flow));
        settle();
        QVERIFY(!f.controller->isEjecting());
        QCOMPARE(f.script.log.last(), kSuccess);
    }

    void cancelledWaitIsSilent_data() {
        // The first row lets the cancel end the wait and queues nothing. The others model a wait
        // that goes on regardless and reports a result later, each with a result that would
        // normally be notified or lead to a prompt.
        QTest::addColumn<bool>("endsWhenCancelled");
        QTest::addColumn<QString>("lateAnswer");
        QTest::newRow("ends at the cancel") << true << QString();
        QTest::newRow("finishes later, ejected") << false << "ok";
        QTest::newRow("finishes later, timed out") << false << "timeout";
        QTest::newRow("finishes later, busy holder") << false << "busyHolder:vim";
        QTest::newRow("finishes later, error") << false << "error:x";
    }
    void cancelledWaitIsSilent() {
        QFETCH(bool, endsWhenCancelled);
        QFETCH(QString, lateAnswer);
        Fixture f({});
        // Has to be set before the wait starts, because the fake decides at its beginning whether
        // to listen for the cancel.
        f.fakes.waitEndsWhenCancelled = endsWhenCancelled;
        f.controller->startWaitingForBackup(disk());
        QVERIFY(f.controller->isWaitingForBackup());
        f.controller->cancelWaiting();
        // The flag drops with the cancel itself and does not wait for the operation to end, so a
        // new wait can start at once.
        QVERIFY(!f.controller->isWaitingForBackup());
        if (!lateAnswer.isEmpty()) {
            // Queued before the release, as the fake takes its answer on resuming; without one it
            // would fall back to a timeout.
            f.script.queue(QStringLiteral("wait=") + lateAnswer);
            QVERIFY(f.script.release(QStringLiteral("wait")));
        }
        settle();
        // Makes sure that the wait really ended, so that the short log below cannot come from a
        // wait that is still held.
        QVERIFY(!f.script.isSuspended(QStringLiteral("wait")));
        // Whatever the late result was, even a successful eject, nothing may follow the two
        // opening entries.
        QCOMPARE(f.script.log, (QStringList{kWaitStarted, "wait"}));
        QVERIFY(!f.controller->isWaitingForBackup());
        QVERIFY(!f.controller->isEjecting());
    }

    void lateEndOfACancelledWaitLeavesTheNewWaitAlone() {
        Fixture f({});
        // Keeps the first wait alive past its cancel, so that two waits are held at the same time.
        f.fakes.waitEndsWhenCancelled = false;
        f.controller->startWaitingForBackup(disk());
        f.controller->cancelWaiting();
        f.controller->startWaitingForBackup(disk());
        QVERIFY(f.controller->isWaitingForBackup());
        f.script.queue(QStringLiteral("wait=ok"));
        QVERIFY(f.script.release(QStringLiteral("wait"))); // the first, cancelled one
        settle();
        // The first wait's success is dropped, and both starts are announced, so the cancelled
        // wait did not block the second.
        QCOMPARE(f.script.log, (QStringList{kWaitStarted, "wait", kWaitStarted, "wait"}));
        // The late end must not clear a flag that by now belongs to the second wait; the
        // controller has to tell the two apart.
        QVERIFY(f.controller->isWaitingForBackup());
        QVERIFY(f.script.isSuspended(QStringLiteral("wait")));
        // The second wait ignores cancels too: let it end, so that nothing is left suspended.
        f.script.queue(QStringLiteral("wait=ok"));
        QVERIFY(f.script.release(QStringLiteral("wait")));
        settle();
    }

    void runningWorkKeepsItsController_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("suspendAt");
        QTest::newRow("eject") << "eject"
                               << "eject";
        QTest::newRow("prompt") << "quitHoldersAndEject"
                                << "confirmForceQuit";
        QTest::newRow("wait") << "startWaitingForBackup"
                              << "wait";
    }
    void runningWorkKeepsItsController() {
        QFETCH(QString, entry);
        QFETCH(QString, suspendAt);
        // Answers for all three rows together, so some are left over in each. That is why this
        // test does not compare unused() with an empty list.
        Fixture f({"eject=ok", "quickEject=blocked:less", "confirmForceQuit=yes", "forceQuitAndEject=ok"});
        f.script.suspendNext(suspendAt);
        auto flow = start(*f.controller, entry);
        // Observes the controller without owning it, so that the checks below see whether
        // something else still does.
        const std::weak_ptr<VolumeEjectionController> weak = f.controller;
        f.controller.reset();
        // The test has just given up its own reference, so it is the suspended work that keeps the
        // controller alive. Without that, resuming would run on a destroyed object.
        QVERIFY(!weak.expired());
        // Used by the wait row alone. It has to be there before the release, or the wait would
        // come back as a timeout.
        f.script.queue(QStringLiteral("wait=ok"));
        QVERIFY(f.script.release(suspendAt));
        QCoro::waitFor(std::move(flow));
        settle();
        QCOMPARE(f.script.log.last(), kSuccess);
        // The other half of the rule: once the work is done nothing may hold on to the controller,
        // as a lasting cycle of shared pointers would.
        QVERIFY(weak.expired());
    }
};

// Sets up a core application without a GUI, which provides the event loop that waitFor() and
// settle() need. The generated moc source has to be included after it because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(VolumeEjectionControllerTest)
#include "VolumeEjectionControllerTest.moc"
