#pragma once

#include <QHash>
#include <QMutex>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tovrin {

// The names of users, by uid, kept once learnt. The user database may be a network service
// (LDAP, sssd) that answers in seconds, so a name is learnt on a worker, in the pass that found
// the processes, and the main thread only reads what was learnt. Thread-safe.
class UserNames {
public:
    // The user's name, or the uid as a number when the database has none (or did not answer: then
    // it is asked again next time). Blocks on a uid not learnt before.
    QString learn(uid_t uid);
    // What was learnt of `uid`; absent when nothing was.
    std::optional<QString> known(uid_t uid) const;

private:
    mutable QMutex m_mutex;
    QHash<uid_t, QString> m_names;
};

} // namespace tovrin
