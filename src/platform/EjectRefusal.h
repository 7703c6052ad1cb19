#pragma once

#include "platform/KernelHold.h"
#include "platform/ProcessInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tovrin {

// Why the disk work did not take a volume off the machine, as a kind: what follows (quitting
// holders, a force, a plain report) is decided by the kind, never by the words of the message.
struct EjectRefusal {
    enum class Kind {
        busy,             // a process holds the file system; `process` names it when it is known
        mountedElsewhere, // the same file system is mounted at another path too
        mountInside,      // another file system is mounted inside it
        notPermitted,
        notMounted,
        keptElsewhere, // unmounted here, still mounted in another process's private mounts (`process`)
        stillPresent,  // unmounted, but the file system is still in use (a lazy unmount's leftover)
        stalled,       // the drive stopped taking the cached data
        frozen,        // frozen (fsfreeze): unmounted so, it would stay frozen with no mount to thaw it
        writeError,    // cached data could not be written: data may be lost
        heldByKernel,  // a loop device, swap file or stacked device keeps it: no process to quit
        notExternal,
        failed, // anything else, in the system's words
    };
    // Which of a kind's sentences applies, where it has more than one.
    enum class Reason {
        none,
        startedTovrin,   // busy: the holder is a program Tovrin was started from
        inUse,           // busy, stillPresent: nothing named holds it
        covered,         // mountInside: a file system is mounted over it, at its own path
        inside,          // mountInside: a file system is mounted inside it
        unreadable,      // stillPresent: the mounts of `count` processes could not be read
        noProgress,      // stalled: the drive took nothing for `count` seconds
        outOfTime,       // stalled: the time allowed ran out while it was still taking data
        flushFailed,     // writeError: some cached data could not be written
        flushUnknown,    // writeError: whether it was written could not be learnt
        earlierFlush,    // writeError: an earlier flush since the mount failed
        fileSystemCount, // writeError: the file system counted `count` problems since the mount
        driveCount,      // writeError: the drive counted `count` failed writes since the mount
        flushNotStarted, // failed: the flush could not be started (`system` says why)
    };
    Kind kind = Kind::failed;
    std::optional<ProcessIdentity> process; // busy: the holder; keptElsewhere: a process of that namespace
    QString processName;                    // its executable, or its name

    // The facts its sentence is made of, so that Tovrin words it in the user's language. A line of
    // an older tool has none (`path` is empty): its own words are shown then.
    QString path; // the volume's mount path
    Reason reason = Reason::none;
    QString otherPath;       // mountedElsewhere: the other mount; mountInside: the one inside it
    QString coverType;       // mountInside, covered: the file system mounted over it…
    QString coverSource;     // …and its source
    QString coverFolder;     // mountInside, covered by a folder of its own (a bind mount)
    QString command;         // what the user runs first: umount for a cover, fsfreeze -u for a freeze
    qint64 count = -1;       // see `Reason`
    QString system;          // the system's own words (an errno text, udisks's message)
    QList<KernelHold> holds; // heldByKernel

    bool hasFacts() const { return !path.isEmpty(); }

    // The disk tool's structured answer: one line of JSON, and back. Reading gives nothing for a
    // line that is not one.
    QByteArray toJsonLine() const;
    static std::optional<EjectRefusal> fromJsonLine(const QByteArray& line);
    // Whether quitting the volume's holders can make the eject work.
    bool quittingHelps() const { return kind == Kind::busy; }

    friend bool operator==(const EjectRefusal& a, const EjectRefusal& b) {
        return a.kind == b.kind && a.processName == b.processName && a.path == b.path &&
               a.reason == b.reason && a.otherPath == b.otherPath && a.coverType == b.coverType &&
               a.coverSource == b.coverSource && a.coverFolder == b.coverFolder && a.command == b.command &&
               a.count == b.count && a.system == b.system && a.holds == b.holds &&
               a.process.has_value() == b.process.has_value() &&
               (!a.process ||
                (a.process->pid == b.process->pid && a.process->startTime == b.process->startTime));
    }
};

} // namespace tovrin
