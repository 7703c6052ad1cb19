/*
 * Creates the two windows on request, keeps each in a guarded pointer and raises the existing one
 * when it is asked for again. Closing a window deletes it through WA_DeleteOnClose, which empties
 * its QPointer, so the next request builds a fresh one.
 */
#include "gui/app/AppWindows.h"

#include "gui/settings/OnboardingView.h"
#include "gui/settings/PreferencesView.h"
#include "gui/support/WindowPlacement.h"
#include "platform/Desktop.h"

namespace tovrin {

namespace {
void raise(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}
} // namespace

AppWindows::AppWindows(PermissionChecker& checker, LaunchAtLogin& launchAtLogin, Desktop& desktop,
                       QString build, std::function<void()> checkForUpdates, QObject* parent)
    : QObject(parent), m_checker(checker), m_launchAtLogin(launchAtLogin), m_desktop(desktop),
      m_build(std::move(build)), m_checkForUpdates(std::move(checkForUpdates)) {
    connect(&m_desktop, &Desktop::activationRequested, this, &AppWindows::bringToFront);
}

AppWindows::~AppWindows() {
    // No parent is passed to the windows, so those still open are deleted here. One already closed
    // has left its QPointer null, and deleting null does nothing.
    delete m_onboarding;
    delete m_settings;
}

OnboardingView* AppWindows::onboarding() const {
    return m_onboarding;
}

PreferencesView* AppWindows::settings() const {
    return m_settings;
}

void AppWindows::showOnboarding() {
    if (!m_onboarding) {
        m_onboarding = new OnboardingView(m_checker, m_desktop);
        m_onboarding->setAttribute(Qt::WA_DeleteOnClose);
        placeOnFirstShow(m_onboarding);
    }
    raise(m_onboarding);
}

void AppWindows::showSettings() {
    if (!m_settings) {
        m_settings = new PreferencesView(m_launchAtLogin, m_checker, m_desktop, m_build, m_checkForUpdates);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
        placeOnFirstShow(m_settings);
    }
    raise(m_settings);
}

void AppWindows::bringToFront() {
    // A null or hidden window is skipped, so this opens nothing new. Settings come last and end up
    // in front when both are open.
    for (QWidget* window : {static_cast<QWidget*>(m_onboarding), static_cast<QWidget*>(m_settings)}) {
        if (window && window->isVisible())
            raise(window);
    }
}

} // namespace tovrin
