#pragma once

#include "platform/ProcessInfo.h"

#include <QByteArray>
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
    Kind kind = Kind::failed;
    std::optional<ProcessIdentity> process; // busy: the holder; keptElsewhere: a process of that namespace
    QString processName;                    // its executable, or its name

    // The disk tool's structured answer: one line of JSON, and back. Reading gives nothing for a
    // line that is not one.
    QByteArray toJsonLine() const;
    static std::optional<EjectRefusal> fromJsonLine(const QByteArray& line);
    // Whether quitting the volume's holders can make the eject work.
    bool quittingHelps() const { return kind == Kind::busy; }

    friend bool operator==(const EjectRefusal& a, const EjectRefusal& b) {
        return a.kind == b.kind && a.processName == b.processName &&
               a.process.has_value() == b.process.has_value() &&
               (!a.process ||
                (a.process->pid == b.process->pid && a.process->startTime == b.process->startTime));
    }
};

} // namespace tovrin
