#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

namespace tovrin {

class LaunchAtLogin;
class OnboardingView;
class PermissionChecker;
class Desktop;
class PreferencesView;

// The first-run and settings windows: made when asked for, one of each at most, gone when
// closed. When the application is asked to come to the front, its open windows do.
class AppWindows : public QObject {
    Q_OBJECT
public:
    AppWindows(PermissionChecker& checker, LaunchAtLogin& launchAtLogin, Desktop& desktop, QString build,
               std::function<void()> checkForUpdates, QObject* parent = nullptr);
    ~AppWindows() override;

    void showOnboarding();
    void showSettings();
    OnboardingView* onboarding() const;
    PreferencesView* settings() const;

private:
    void bringToFront();

    PermissionChecker& m_checker;
    LaunchAtLogin& m_launchAtLogin;
    Desktop& m_desktop;
    QString m_build;
    std::function<void()> m_checkForUpdates;
    QPointer<OnboardingView> m_onboarding;
    QPointer<PreferencesView> m_settings;
};

} // namespace tovrin
