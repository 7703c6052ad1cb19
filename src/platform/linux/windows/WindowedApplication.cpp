/*
 * Carries out quitting, showing and forcing for one process by way of the session's window
 * manager, with m_shower as a second way to bring it forward. Terminate, isAsking, bringForward
 * and windowFrames first check that the process is still running, so that a reused pid does not
 * lead to another program's windows.
 */
#include "platform/linux/windows/WindowedApplication.h"

#include "platform/Processes.h"
#include "platform/linux/windows/DisplayWindows.h"

#include <csignal>

namespace tovrin {

WindowedApplication::WindowedApplication(Processes& processes, ProcessIdentity identity,
                                         std::shared_ptr<DisplayWindows> windows,
                                         std::shared_ptr<DisplayWindows> shower)
    : m_processes(processes), m_identity(identity), m_windows(std::move(windows)),
      m_shower(std::move(shower)) {}

bool WindowedApplication::terminate() {
    // Only while the pid is still the process that was seen: its windows are then its own.
    if (!m_windows || !m_processes.isProcessRunning(m_identity))
        return false;
    if (!m_windows->requestClose(m_identity.pid))
        return false;
    // Noted only after a window was really asked; a request that reached none returns earlier.
    m_processes.noteAskedToQuit(m_identity);
    return true;
}

QList<WindowFrame> WindowedApplication::windowFrames() {
    if (!m_windows || !m_processes.isProcessRunning(m_identity))
        return {};
    return m_windows->windowFrames(m_identity.pid);
}

bool WindowedApplication::isAsking() {
    // A window manager that cannot tell counts as no question.
    return m_windows && m_processes.isProcessRunning(m_identity) &&
           m_windows->showsQuestion(m_identity.pid).value_or(false);
}

bool WindowedApplication::bringForward() {
    if (!m_processes.isProcessRunning(m_identity))
        return false;
    if (m_windows && m_windows->bringForward(m_identity.pid))
        return true;
    return m_shower && m_shower->bringForward(m_identity.pid);
}

bool WindowedApplication::canBeShown() {
    // A window manager is taken to be enough without asking it; only the second way is queried.
    return m_windows || (m_shower && m_shower->hasWindows(m_identity.pid).value_or(false));
}

void WindowedApplication::forceTerminate() {
    m_processes.sendSignal(m_identity, SIGKILL);
}

} // namespace tovrin
