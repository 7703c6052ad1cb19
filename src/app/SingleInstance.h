#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>

namespace tovrin {

// One Tovrin per session. The first start owns a name on the session bus; a later start hands
// its request to that one and ends, so choosing Tovrin in the launcher again (perhaps because the
// panel shows no tray) opens its window instead of starting a second icon.
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.tovrin.Tovrin")
public:
    static const QString busName;
    static const QString objectPath;

    explicit SingleInstance(QDBusConnection bus, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one to run: it now owns the name, or there is no session bus
    // to ask (then nothing can be told apart and the program simply starts). The request goes out
    // at once; the answer is awaited, never blocked on.
    QCoro::Task<bool> claim();
    // Asks the running one to come forward, with the first-run window or else the settings;
    // false when it did not answer.
    QCoro::Task<bool> handOver(bool onboarding);

public slots:
    // Called over the bus by a later start.
    Q_SCRIPTABLE void Activate(bool onboarding);

signals:
    void activationRequested(bool onboarding);

private:
    QDBusConnection m_bus;
    bool m_exported = false;
};

} // namespace tovrin
