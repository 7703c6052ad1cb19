#include "platform/linux/X11Application.h"

#include "platform/Platform.h"
#include "platform/linux/DisplayWindows.h"

#include <csignal>

namespace tovrin {

X11Application::X11Application(Platform& platform, ProcessIdentity identity,
                               std::shared_ptr<DisplayWindows> windows)
    : m_platform(platform), m_identity(identity), m_windows(std::move(windows)) {}

bool X11Application::terminate() {
    // Only while the pid is still the process that was seen: its windows are then its own.
    if (!m_platform.isProcessRunning(m_identity))
        return false;
    bool asked = false;
    for (const auto window : m_windows->windowsOf(m_identity.pid))
        asked = m_windows->requestClose(window) || asked;
    return asked;
}

void X11Application::forceTerminate() {
    m_platform.sendSignal(m_identity, SIGKILL);
}

} // namespace tovrin
