#pragma once

#include "platform/WindowFrame.h"

#include <QList>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// One way the session's window manager offers to ask a program's windows to close, as their
// close buttons do, so that the program can ask to save: the X display's window manager, or a
// Wayland compositor's own interface (sway's IPC, KWin's scripting).
class DisplayWindows {
public:
    virtual ~DisplayWindows() = default;
    // Whether it still answers (the display or the compositor may have gone).
    virtual bool isUsable() const = 0;
    // Whether the process has windows here; absent when this window manager cannot tell (it
    // closes a process's windows without listing them).
    virtual std::optional<bool> hasWindows(pid_t pid) = 0;
    // Asks each of the process's windows to close, once. False when none could be asked.
    virtual bool requestClose(pid_t pid) = 0;
    // Whether the process shows a question now (a dialog, or a window modal to another): a close
    // request would answer it. Absent when this window manager cannot tell.
    virtual std::optional<bool> showsQuestion(pid_t) { return std::nullopt; }
    // Brings the process's windows to the front, its question first. False when it could not.
    virtual bool bringForward(pid_t) { return false; }
    // Where the process's shown windows are; empty where this window manager does not tell.
    virtual QList<WindowFrame> windowFrames(pid_t) { return {}; }
};

} // namespace tovrin
