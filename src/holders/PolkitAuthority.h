#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace tovrin::holders {

enum class Authorization { granted, denied, dismissed, failed };

// Asks polkit whether the sender of a bus message may do `action`. `interactive`: polkit may ask
// the user (an administrator password) before it answers; the answer then waits for a person.
class PolkitAuthority {
public:
    static constexpr std::chrono::minutes promptTimeout{5};

    explicit PolkitAuthority(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QCoro::Task<Authorization> check(QString sender, QString action, bool interactive) const;

private:
    QDBusConnection m_bus;
};

} // namespace tovrin::holders
