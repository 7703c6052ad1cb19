#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tovrin {

class Desktop;

// Whether holder detection can work here (the configured lsof can be run), checked off the main
// thread on request; opens the help page that explains how to make it work.
class PermissionChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canSeeHolders READ canSeeHolders NOTIFY canSeeHoldersChanged)
public:
    static constexpr std::chrono::milliseconds revealDelay{500};

    // `probe` runs on a worker and answers whether detection is possible.
    PermissionChecker(Desktop& desktop, std::function<bool()> probe, QUrl settingsAddress,
                      QString applicationPath, QObject* parent = nullptr);
    ~PermissionChecker() override;

    bool canSeeHolders() const { return m_canSeeHolders; }
    QCoro::Task<> checkAccess();
    // Opens the help page; helpPageNotOpened() when it could not be.
    void openHelpPage();
    void showProgramInFileManager();
    QUrl settingsAddress() const { return m_settingsAddress; }

    // The bundled page explaining holder detection, beside the installed program.
    static QUrl helpPage();

signals:
    // No opener was found, or it failed: the address is for the user to open.
    void helpPageNotOpened(const QUrl& address);
    // Told after every check, changed or not.
    void canSeeHoldersChanged(bool canSeeHolders);

private:
    QCoro::Task<> revealLater();

    Desktop& m_desktop;
    std::function<bool()> m_probe;
    QUrl m_settingsAddress;
    QString m_applicationPath;
    bool m_canSeeHolders = false;
    CancellationToken m_lifetime; // ends the reveal delay when the checker goes
};

} // namespace tovrin
