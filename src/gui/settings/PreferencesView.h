#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tovrin {

class LaunchAtLogin;
class PermissionChecker;
class Desktop;

// The settings window: launch at login, the holder-detection access state with a way to the help
// page, and the version with an update check. Each showing re-reads the login entry and the
// access. The services and the desktop must outlive the view.
class PreferencesView : public QWidget {
    Q_OBJECT
public:
    // The width; the height is what the content needs.
    static constexpr int fixedWidth = 350;

    // `build`: the build number shown after the version; `checkForUpdates`: the update check.
    PreferencesView(LaunchAtLogin& launchAtLogin, PermissionChecker& checker, Desktop& desktop, QString build,
                    std::function<void()> checkForUpdates, QWidget* parent = nullptr);

    // "{short version} ({build})", with "1.0" and "1" standing in for missing parts.
    static QString versionText(const QString& shortVersion, const QString& build);

    QCheckBox* launchAtLoginSwitch() const { return m_launchSwitch; }
    QLabel* accessStatusLabel() const { return m_accessStatus; }
    QPushButton* openSettingsButton() const { return m_openSettings; }
    QLabel* permissionsFooter() const { return m_footer; }
    QLabel* versionLabel() const { return m_version; }
    QPushButton* checkForUpdatesButton() const { return m_checkForUpdates; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showAccess(bool granted);
    void applyColours();
    void fitToContent();

    LaunchAtLogin& m_launchAtLogin;
    PermissionChecker& m_checker;
    Desktop& m_desktop;
    std::function<void()> m_checkForUpdatesAction;
    QCheckBox* m_launchSwitch = nullptr;
    QLabel* m_accessStatus = nullptr;
    QPushButton* m_openSettings = nullptr;
    QLabel* m_footer = nullptr;
    QLabel* m_version = nullptr;
    QPushButton* m_checkForUpdates = nullptr;
    bool m_accessGranted = false;
};

} // namespace tovrin
