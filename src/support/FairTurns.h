#pragma once

#include "support/Completion.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

namespace tovrin {

// Places for work of many callers, shared so that none is starved: a caller waits for a place in
// its own queue, and freed places go to the waiting callers in turn, not to whoever asked first.
// One caller's flood fills its own queue only.
class FairTurns {
public:
    struct Limits {
        int places = 32;            // in use at once, by all callers
        int placesPerCaller = 32;   // in use at once by one caller
        int waitingPerCaller = 256; // beyond that a caller is turned away
        int waiting = 20000;        // all callers' waiting together
    };
    explicit FairTurns(Limits limits) : m_limits(limits) {}

    // A place for `caller`, once its turn comes; false at once when its queue (or all) is full.
    QCoro::Task<bool> enter(QString caller);
    // The place `caller` held goes to the next caller in turn.
    void leave(const QString& caller);

private:
    bool mayTake(const QString& caller) const;
    void take(const QString& caller);
    void handOver();

    Limits m_limits;
    int m_inUse = 0;
    int m_waiting = 0;
    QHash<QString, int> m_held;
    QHash<QString, QList<Completion<bool>>> m_queues;
    QList<QString> m_turns; // callers with someone waiting, the next first
};

} // namespace tovrin
