#include "platform/OwnChildren.h"

#include <QMutex>
#include <QSet>

namespace tovrin {

namespace {
// The set of one's own children is a fact about the process, like its pid.
QMutex g_mutex;
QSet<pid_t> g_children;
} // namespace

void OwnChildren::add(pid_t pid) {
    QMutexLocker lock(&g_mutex);
    g_children.insert(pid);
}

void OwnChildren::remove(pid_t pid) {
    QMutexLocker lock(&g_mutex);
    g_children.remove(pid);
}

bool OwnChildren::contains(pid_t pid) {
    QMutexLocker lock(&g_mutex);
    return g_children.contains(pid);
}

} // namespace tovrin
