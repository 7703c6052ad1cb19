/*
 * Counts places in use, overall and per caller, and queues a Completion for a request that must
 * wait. A freed place is taken for the next waiter before that waiter is woken, so a newcomer
 * cannot slip in between. Each true from enter() therefore needs one leave() with the same caller.
 */
#include "support/FairTurns.h"

namespace tovrin {

bool FairTurns::mayTake(const QString& caller) const {
    return m_inUse < m_limits.places && m_held.value(caller) < m_limits.placesPerCaller;
}

void FairTurns::take(const QString& caller) {
    ++m_inUse;
    ++m_held[caller];
}

QCoro::Task<bool> FairTurns::enter(QString caller) {
    // Behind its own waiting ones, never ahead of them.
    if (!m_queues.contains(caller) && mayTake(caller)) {
        take(caller);
        co_return true;
    }
    QList<Completion<bool>>& queue = m_queues[caller];
    if (queue.size() >= m_limits.waitingPerCaller || m_waiting >= m_limits.waiting) {
        // The lookup above may have just created this queue; left behind empty, it would bar the
        // caller from the direct path at the top.
        if (queue.isEmpty())
            m_queues.remove(caller);
        co_return false;
    }
    Completion<bool> turn;
    queue.append(turn);
    ++m_waiting;
    if (!m_turns.contains(caller))
        m_turns.append(caller);
    // The place is taken for it by handOver().
    co_return co_await turn;
}

void FairTurns::leave(const QString& caller) {
    --m_inUse;
    if (--m_held[caller] <= 0)
        m_held.remove(caller);
    handOver();
}

void FairTurns::handOver() {
    for (qsizetype i = 0; i < m_turns.size() && m_inUse < m_limits.places;) {
        const QString caller = m_turns.at(i);
        if (!mayTake(caller)) {
            ++i;
            continue;
        }
        QList<Completion<bool>>& queue = m_queues[caller];
        const Completion<bool> next = queue.takeFirst();
        --m_waiting;
        take(caller);
        // To the back of the line, if it waits for more.
        m_turns.removeAt(i);
        if (queue.isEmpty())
            m_queues.remove(caller);
        else
            m_turns.append(caller);
        next.complete(true);
        // The list has changed under the index, so the search starts again from the front.
        i = 0;
    }
}

} // namespace tovrin
