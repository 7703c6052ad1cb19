#pragma once

#include "platform/WindowFrame.h"

#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// An application the desktop knows as such (as opposed to a bare process). Asking it anything
// but its pid may be a round trip to the window manager or to the program's own bus object, which
// can take seconds: not on the main thread.
class RunningApplication {
public:
    virtual ~RunningApplication() = default;
    virtual pid_t pid() const = 0;
    // Whether this desktop lets the application be asked to quit. One that cannot be asked is never
    // ended without the user's explicit word (a forced quit).
    virtual bool canBeAsked() const { return true; }
    // Asks the application to quit; answers whether the request was accepted.
    virtual bool terminate() = 0;
    virtual void forceTerminate() = 0;
    // Whether it shows the user a question now ("Save changes?"): asking it again would answer
    // that question, so it is brought forward instead.
    virtual bool isAsking() { return false; }
    virtual bool bringForward() { return false; }
    // Whether bringForward can show its window, so the user can close it there.
    virtual bool canBeShown() { return false; }
    // Where its windows are now; empty where the window manager does not tell.
    virtual QList<WindowFrame> windowFrames() { return {}; }
};

} // namespace tovrin
