#pragma once

#include <QList>

#include <cstdint>
#include <sys/types.h>

namespace tovrin {

// The top-level windows of the display, and the request to close one that a title bar's close
// button sends: what makes a process an application on Linux, and how it is asked to quit so that
// it can ask to save.
class DisplayWindows {
public:
    using Window = std::uint32_t;
    virtual ~DisplayWindows() = default;
    // Whether the connection still works (the display may have gone).
    virtual bool isUsable() const = 0;
    // The top-level windows a process of this machine says it owns.
    virtual QList<Window> windowsOf(pid_t pid) = 0;
    // Whether a window manager runs that closes windows on request.
    virtual bool windowManagerCloses() = 0;
    // Asks the window to close. False when that is not possible.
    virtual bool requestClose(Window window) = 0;
};

} // namespace tovrin
