/*
 * Guards one set of process ids with a mutex, held through each call, so adding, removing and
 * asking never overlap.
 */
#include "platform/OwnChildren.h"

namespace tovrin {

void OwnChildren::add(pid_t pid) {
    const QMutexLocker lock(&m_mutex);
    m_children.insert(pid);
}

void OwnChildren::remove(pid_t pid) {
    const QMutexLocker lock(&m_mutex);
    m_children.remove(pid);
}

bool OwnChildren::contains(pid_t pid) const {
    const QMutexLocker lock(&m_mutex);
    return m_children.contains(pid);
}

} // namespace tovrin
