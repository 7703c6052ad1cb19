#pragma once

#include "platform/ProcessInfo.h"
#include "platform/RunningApplication.h"

#include <memory>

namespace tovrin {

class Processes;
class DisplayWindows;

// A process that is a client of a display, so may show windows. Quitting it asks its windows to
// close through the window manager, as their close buttons would, so that it can ask to save.
// Where no window manager of this session can reach it (`windows` is null), it cannot be asked
// and is never signalled for a quit; forcing it is SIGKILL to exactly that process. Its window may
// still be brought forward by `shower` (the program's own application object on the session bus).
class WindowedApplication : public RunningApplication {
public:
    WindowedApplication(Processes& processes, ProcessIdentity identity,
                        std::shared_ptr<DisplayWindows> windows,
                        std::shared_ptr<DisplayWindows> shower = nullptr);

    pid_t pid() const override { return m_identity.pid; }
    bool canBeAsked() const override { return m_windows != nullptr; }
    bool terminate() override;
    void forceTerminate() override;
    bool isAsking() override;
    bool bringForward() override;
    bool canBeShown() override;
    QList<WindowFrame> windowFrames() override;

private:
    Processes& m_processes;
    ProcessIdentity m_identity;
    std::shared_ptr<DisplayWindows> m_windows;
    std::shared_ptr<DisplayWindows> m_shower;
};

} // namespace tovrin
