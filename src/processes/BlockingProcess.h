#pragma once

#include "platform/ProcessInfo.h"
#include "platform/ProcessRoles.h"

#include <QHash>
#include <QMetaType>
#include <QString>

#include <cstdint>

namespace tovrin {

// A process holding a file open on a volume. Identified by its pid alone.
struct BlockingProcess {
    std::int32_t pid = 0;
    QString name;               // command name as the tool reports it, untruncated; may be empty
    QString filePath;           // the first open file on the volume reported for it
    quint64 startTime = 0;      // read when it was found; 0 when never read
    bool startedTovrin = false; // one of this program's ancestors: named, never signalled
    ProcessRole role = ProcessRole::ordinary; // decided when it was found
    QString unit{};                           // the system unit it runs in; empty for none
    QString otherUser{}; // the user it runs as, when this program may not signal it: quit as administrator
    // It shows windows that this desktop gives no way to ask to close: it was left alone, and the
    // user is to save and close it, or end it (a forced quit).
    bool windowsOutOfReach = false;

    // "minidlnad (minidlna.service)" for a service, else the name.
    QString displayName() const;

    ProcessIdentity identity() const { return {pid, startTime}; }

    friend bool operator==(const BlockingProcess& a, const BlockingProcess& b) { return a.pid == b.pid; }
};

inline size_t qHash(const BlockingProcess& process, size_t seed = 0) {
    return ::qHash(process.pid, seed);
}

// How a holder that started this program is named to the user: "the shell that started tovrin
// (bash, pid 812)".
QString startedTovrinText(const BlockingProcess& process);

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::BlockingProcess)
