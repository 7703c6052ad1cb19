#pragma once

#include <QMutex>
#include <QSet>

#include <sys/types.h>

namespace tovrin {

// The tools a command runner has started and not yet reaped. They and their own children are this
// program at work, never holders of a volume. Thread-safe.
class OwnChildren {
public:
    void add(pid_t pid);
    void remove(pid_t pid);
    bool contains(pid_t pid) const;

private:
    mutable QMutex m_mutex;
    QSet<pid_t> m_children;
};

} // namespace tovrin
