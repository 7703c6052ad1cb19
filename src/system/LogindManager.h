#pragma once

#include "system/LoginManager.h"

#include <QDBusConnection>

namespace tovrin {

// logind's Manager (org.freedesktop.login1) on the system bus. Without the bus or logind no
// inhibitor is given and no signal comes. Main thread.
class LogindManager : public LoginManager {
    Q_OBJECT
public:
    explicit LogindManager(QDBusConnection connection, QObject* parent = nullptr);

    QCoro::Task<Inhibition> inhibitSleepAndShutdown(QString why) override;

private slots:
    void onPrepareForSleep(bool starting);
    void onPrepareForShutdown(bool starting);

private:
    QDBusConnection m_connection;
};

} // namespace tovrin
