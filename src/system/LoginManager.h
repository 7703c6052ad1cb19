#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace tovrin {

// The system's login manager (logind): what may delay sleep and shutdown, and word that they come.
// Main thread.
class LoginManager : public QObject {
    Q_OBJECT
public:
    // Held, it delays sleep and shutdown (for the login manager's limit at most); let go when
    // destroyed.
    class Inhibitor {
    public:
        virtual ~Inhibitor() = default;
    };
    struct Inhibition {
        std::shared_ptr<Inhibitor> inhibitor; // none when the login manager did not give one
        QString problem;                      // then why, for a diagnostic
    };

    using QObject::QObject;
    ~LoginManager() override;

    // A delay inhibitor for sleep and shutdown; `why` is shown to users who ask what delays them.
    virtual QCoro::Task<Inhibition> inhibitSleepAndShutdown(QString why) = 0;

signals:
    // `starting` true: the machine is about to sleep (shut down); false: it woke (the shutdown was
    // called off).
    void prepareForSleep(bool starting);
    void prepareForShutdown(bool starting);
};

} // namespace tovrin
