#pragma once

#include "platform/ProcessSurroundings.h"
#include "processes/BlockingProcess.h"

#include <QList>

namespace tovrin {

// How a quit treats the holders of a volume, decided over all of them before anything is sent.
// A holder whose end would take others with it (the desktop session, a container, the users of
// a file system it serves, a terminal someone types into) is left alone and named; when one is
// left for good, quitting the others could not free the volume, so none is quit.
struct QuitPlan {
    QList<BlockingProcess> toQuit; // in the order given
    QList<BlockingProcess> left;   // each with its reason

    // `around` holds each holder's surroundings, in the same order (missing ones count as empty).
    // `force`: the user asked to end them, unsaved work and all.
    static QuitPlan make(const QList<BlockingProcess>& holders, const QList<ProcessSurroundings>& around,
                         bool force);
    // Why this holder is never quit from here, or may only be ended by force; `no` when it may be.
    static LeftAlone reasonToLeave(const BlockingProcess& holder, const ProcessSurroundings& around,
                                   bool force, QStringList* with = nullptr);
};

} // namespace tovrin
