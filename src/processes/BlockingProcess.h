#pragma once

#include "platform/ProcessInfo.h"
#include "platform/ProcessRoles.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace tovrin {

// Why a quit left a holder alone: it is named to the user instead of ended.
enum class LeftAlone {
    no,
    windowsOutOfReach,      // it shows windows this desktop gives no way to ask to close
    inTerminal,             // someone types into it, in a terminal (`leftWith`: the terminal program)
    asking,                 // it asks the user a question now: brought forward, not asked again
    desktopSession,         // the desktop session's own, or its display server: every window goes with it
    startsWindowedPrograms, // programs it started show windows (`leftWith`: their names)
    runsTerminalPrograms,   // a terminal whose programs would end with it (`leftWith`: their names)
    namespaceInit,          // the first process of a container (`leftWith`: how many others it holds)
    servesFiles,  // it serves files from the volume to others (`leftWith`: the mount, when known, then
                  // the programs using it)
    wouldNotFree, // another holder stays: quitting this one could not free the volume
};

// Whether a forced quit, the user's word for ending a program with its unsaved work, may end one
// left for this reason; the others are never ended from here.
inline bool forceMayEnd(LeftAlone reason) {
    return reason == LeftAlone::no || reason == LeftAlone::windowsOutOfReach ||
           reason == LeftAlone::inTerminal || reason == LeftAlone::asking ||
           reason == LeftAlone::wouldNotFree;
}

// Whether one left for this reason was never asked, for its own unsaved work: the user saves and
// closes it, or ends it.
inline bool isLeftUnasked(LeftAlone reason) {
    return reason == LeftAlone::windowsOutOfReach || reason == LeftAlone::inTerminal;
}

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
    // Why the last quit left it alone, if it did: the user is to close it (or end it, where a
    // forced quit may), or deal with what it belongs to.
    LeftAlone leftAlone = LeftAlone::no;
    QStringList leftWith{};    // what the reason names: the terminal, the programs, the mount
    bool endedByForce = false; // a quit ended it by force (its unsaved work lost)
    bool showable = false;     // left with windows out of reach, but its window can be brought forward
    QString application{};     // what users call it, from its desktop entry ("Mousepad"); empty for none
    QString icon{};            // that entry's Icon

    // What users call it: "Mousepad" for mousepad, where its desktop entry says so; else the name.
    QString shownName() const { return application.isEmpty() ? name : application; }

    bool windowsOutOfReach() const { return leftAlone == LeftAlone::windowsOutOfReach; }

    // "minidlnad (minidlna.service)" for a service, else the name.
    QString displayName() const;

    ProcessIdentity identity() const { return {pid, startTime}; }

    friend bool operator==(const BlockingProcess& a, const BlockingProcess& b) { return a.pid == b.pid; }
};

inline size_t qHash(const BlockingProcess& process, size_t seed = 0) {
    return ::qHash(process.pid, seed);
}

// Why a quit left it alone and what the user can do, as a clause ("it runs in xterm: save your
// work in it and quit it there"); empty when it was not left alone.
QString leftAloneText(const BlockingProcess& process);

// How a holder that started this program is named to the user: "the shell that started tovrin
// (bash, pid 812)".
QString startedTovrinText(const BlockingProcess& process);

} // namespace tovrin

Q_DECLARE_METATYPE(tovrin::BlockingProcess)
