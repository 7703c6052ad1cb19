#pragma once

#include "platform/ProcessInfo.h"
#include "platform/RunningApplication.h"

#include <memory>

namespace tovrin {

class Platform;
class DisplayWindows;

// A process with top-level windows on the X display. Quitting it closes its windows, as their close
// buttons would, so that it can ask to save; forcing it is SIGKILL to exactly that process.
class X11Application : public RunningApplication {
public:
    X11Application(Platform& platform, ProcessIdentity identity, std::shared_ptr<DisplayWindows> windows);

    pid_t pid() const override { return m_identity.pid; }
    std::optional<QString> bundleIdentifier() const override { return std::nullopt; }
    bool terminate() override;
    void forceTerminate() override;

private:
    Platform& m_platform;
    ProcessIdentity m_identity;
    std::shared_ptr<DisplayWindows> m_windows;
};

} // namespace tovrin
