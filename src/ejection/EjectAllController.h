#pragma once

#include "ejection/EjectAllEnvironment.h"

#include <QObject>

namespace tovrin {

// Ejects every mounted volume in one request: walks a snapshot of the list one volume at a time,
// skips those gone or already being handled, asks before stopping a backup, and waits for each
// volume's whole flow before the next. Main thread.
class EjectAllController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEjectingAll READ isEjectingAll NOTIFY isEjectingAllChanged)
public:
    explicit EjectAllController(EjectAllEnvironment environment, QObject* parent = nullptr);

    bool isEjectingAll() const { return m_isEjectingAll; }
    QCoro::Task<> ejectAll();

signals:
    void isEjectingAllChanged(bool isEjectingAll);

private:
    void setEjectingAll(bool value);

    const EjectAllEnvironment m_env;
    bool m_isEjectingAll = false;
};

} // namespace tovrin
