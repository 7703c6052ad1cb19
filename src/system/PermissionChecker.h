#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace tovrin {

class Platform;

// Whether holder detection can work here (the configured lsof can be run), checked off the main
// thread on request; opens the help page that explains how to make it work.
class PermissionChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasFullDiskAccess READ hasFullDiskAccess NOTIFY hasFullDiskAccessChanged)
public:
    static constexpr std::chrono::milliseconds revealDelay{500};

    // `probe` runs on a worker and answers whether detection is possible.
    PermissionChecker(Platform& platform, std::function<bool()> probe, QUrl settingsAddress,
                      QString applicationPath, QObject* parent = nullptr);
    ~PermissionChecker() override;

    bool hasFullDiskAccess() const { return m_hasFullDiskAccess; }
    QCoro::Task<> checkAccess();
    void openSystemSettings();
    void revealAppInFinder();
    QUrl settingsAddress() const { return m_settingsAddress; }

    // The bundled page explaining holder detection, beside the installed program.
    static QUrl helpPage();

signals:
    // Told after every check, changed or not.
    void hasFullDiskAccessChanged(bool hasFullDiskAccess);

private:
    QCoro::Task<> revealLater();

    Platform& m_platform;
    std::function<bool()> m_probe;
    QUrl m_settingsAddress;
    QString m_applicationPath;
    bool m_hasFullDiskAccess = false;
    CancellationToken m_lifetime; // ends the reveal delay when the checker goes
};

} // namespace tovrin
