#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace tovrin {

class CancellationState : public QObject {
    Q_OBJECT
public:
    bool isCancelled() const { return m_cancelled; }
    void cancel();

signals:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Cooperative cancellation shared by copies: whoever holds a copy can cancel, every copy sees it.
// Lives on the thread that created it; loops test it at their tops and sleeps end early on it.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const { m_state->cancel(); }
    bool isCancelled() const { return m_state->isCancelled(); }

    // Calls `callback` (in `context`'s thread) once the token is cancelled; at once if it already is.
    QMetaObject::Connection onCancelled(QObject* context, std::function<void()> callback) const;

private:
    std::shared_ptr<CancellationState> m_state;
};

} // namespace tovrin
