/*
 * Words a refused eject as one sentence built from the facts in the refusal. sentence() picks by
 * kind and hands the kinds with several shapes to the helpers above it, which choose by reason or
 * by which facts are filled in. The kind and reason decide what a shared field means: the count
 * may be failed writes, unreadable processes or seconds.
 */
#include "prompts/RefusalTexts.h"

#include "processes/BlockingProcess.h"

#include <QStringList>

#include <climits>

namespace tovrin {

namespace {

using Kind = EjectRefusal::Kind;
using Reason = EjectRefusal::Reason;

// A free function has no tr() of its own, so this and the helpers below call RefusalTexts::tr() to
// look their texts up in the same context as sentence().
QString heldByKernel(const EjectRefusal& refusal) {
    QStringList named;
    for (const KernelHold& hold : refusal.holds) {
        const QString release = hold.releaseCommand();
        // A hold with a release command reads "description (release it: command)"; one without is
        // named by its description alone.
        named.append(release.isEmpty()
                         ? hold.description()
                         : RefusalTexts::tr("%1 (release it: %2)").arg(hold.description(), release));
    }
    return RefusalTexts::tr("the system keeps it in use: %1")
        .arg(named.join(RefusalTexts::tr("; ", "between kernel holds in a list")));
}

QString busy(const EjectRefusal& refusal) {
    switch (refusal.reason) {
    case Reason::startedTovrin: {
        // The process number falls back to 0 when no process is known, so an empty optional is not
        // dereferenced.
        BlockingProcess process{refusal.process ? refusal.process->pid : 0, refusal.processName, {}};
        return RefusalTexts::tr("%1 is using the volume").arg(startedTovrinText(process));
    }
    case Reason::inUse:
        return refusal.system.isEmpty() ? RefusalTexts::tr("the volume is in use")
                                        : RefusalTexts::tr("the volume is in use (%1)").arg(refusal.system);
    default:
        break;
    }
    // Reached for reasons other than the two above. Both facts are needed: process 812 named rsync
    // gives "it is in use by rsync (PID 812)", and if either is absent the general sentence below
    // is used.
    if (refusal.process && !refusal.processName.isEmpty())
        return RefusalTexts::tr("it is in use by %1 (PID %2)")
            .arg(refusal.processName, QString::number(refusal.process->pid));
    return RefusalTexts::tr("the volume is in use");
}

QString mountInside(const EjectRefusal& refusal) {
    if (refusal.reason == Reason::inside)
        return RefusalTexts::tr("\"%1\" has \"%2\" mounted inside it").arg(refusal.path, refusal.otherPath);
    // The two covers differ in the facts they name: a folder of the volume itself or, when that is
    // empty, the type and source of what is mounted over it.
    if (!refusal.coverFolder.isEmpty())
        return RefusalTexts::tr("\"%1\" is covered by its own folder \"%2\", mounted over it; unmount that "
                                "first (%3)")
            .arg(refusal.path, refusal.coverFolder, refusal.command);
    return RefusalTexts::tr("\"%1\" is covered by %2 \"%3\", mounted over it; unmount that first (%4)")
        .arg(refusal.path, refusal.coverType, refusal.coverSource, refusal.command);
}

QString writeError(const EjectRefusal& refusal) {
    // tr() takes its plural number as an int, so the count is clamped before the cast: -1 becomes
    // 0 and 5000000000 becomes 2147483647. Without the clamp a large count could turn into an
    // unrelated number.
    const int count = int(qBound<qint64>(0, refusal.count, qint64(INT_MAX)));
    switch (refusal.reason) {
    case Reason::flushUnknown:
        return RefusalTexts::tr("whether its cached data was written could not be learnt: data may be lost. "
                                "Check the drive (fsck) before using it again; it is still mounted");
    case Reason::earlierFlush:
        return RefusalTexts::tr("an earlier write of its cached data failed since it was mounted: data may "
                                "be lost. Check the drive (fsck) before using it again; it is still mounted");
    case Reason::fileSystemCount:
        return RefusalTexts::tr("the file system counted %n failed write(s) or other problems since it was "
                                "mounted: data may be lost. Check the drive (fsck) before using it again; it "
                                "is still mounted",
                                nullptr, count);
    case Reason::driveCount:
        return RefusalTexts::tr(
            "the drive counted %n failed write(s) since it was mounted: data may be lost. "
            "Check the drive (fsck) before using it again; it is still mounted",
            nullptr, count);
    default:
        return RefusalTexts::tr(
            "some of its cached data could not be written to the drive: data may be lost. "
            "Check the drive (fsck) before using it again; it is still mounted");
    }
}

} // namespace

QString RefusalTexts::sentence(const EjectRefusal& refusal) {
    if (!refusal.hasFacts())
        return {};
    // There is no default case: a kind without a case of its own ends at the empty string below,
    // the same result as for a refusal without facts.
    switch (refusal.kind) {
    case Kind::busy:
        return busy(refusal);
    case Kind::mountedElsewhere:
        return tr("\"%1\" is also mounted at \"%2\"").arg(refusal.path, refusal.otherPath);
    case Kind::mountInside:
        return mountInside(refusal);
    case Kind::notPermitted:
        return refusal.system.isEmpty() ? tr("not permitted") : tr("not permitted (%1)").arg(refusal.system);
    case Kind::notMounted:
        return tr("nothing is mounted there");
    case Kind::keptElsewhere:
        // The process is optional, so it is tested before its number is read.
        if (!refusal.process)
            return tr("it is still mounted in the private mounts of another process");
        return tr("it is still mounted in the private mounts of PID %1 (%2)")
            .arg(QString::number(refusal.process->pid), refusal.processName);
    case Kind::stillPresent:
        if (refusal.reason == Reason::unreadable)
            return tr(
                "it cannot be confirmed that the file system is gone: the mounts of %n process(es) could "
                "not be read",
                nullptr, int(qBound<qint64>(0, refusal.count, qint64(INT_MAX))));
        return tr("the file system is still in use after the unmount");
    case Kind::stalled:
        // The count holds seconds here and goes through arg(), so it needs no narrowing to int as
        // a plural number does.
        if (refusal.reason == Reason::noProgress)
            return tr("the drive took no data for %1 s while its cached data was being written; it is still "
                      "mounted")
                .arg(refusal.count);
        return tr("the drive was still taking its cached data when the time allowed ran out; it is still "
                  "mounted");
    case Kind::frozen:
        return tr("it is frozen (fsfreeze), and unmounted so it would stay frozen with no mount to thaw it "
                  "from; thaw it first (%1)")
            .arg(refusal.command);
    case Kind::writeError:
        return writeError(refusal);
    case Kind::heldByKernel:
        return heldByKernel(refusal);
    case Kind::notExternal:
        return tr("\"%1\" is not an external volume").arg(refusal.path);
    case Kind::failed:
        if (refusal.reason == Reason::flushNotStarted)
            return tr("its cached data could not be written out (%1); it is still mounted")
                .arg(refusal.system);
        // The system's own words, when there are any, stand as the whole sentence.
        return refusal.system.isEmpty() ? tr("the unmount failed") : refusal.system;
    }
    return {};
}

} // namespace tovrin
