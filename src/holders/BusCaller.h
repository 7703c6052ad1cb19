#pragma once

#include <QCoroTask>
#include <QDBusConnection>
#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin::holders {

// Who sent a message, as the bus daemon vouches for it (from the socket, never from the caller's
// word): its user and its groups, primary and supplementary.
struct BusCaller {
    uid_t uid = 0;
    QList<gid_t> groups; // empty where the bus does not tell them
};

// The sender's credentials; nothing when the bus does not answer or names no user.
QCoro::Task<std::optional<BusCaller>> busCaller(QDBusConnection bus, QString sender);

} // namespace tovrin::holders
