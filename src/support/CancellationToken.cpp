/*
 * Delivers cancellation as a one-time signal from a state object that all copies of a token share.
 * The flag is set before the signal goes out, so a slot that asks isCancelled() already sees true.
 */
#include "support/CancellationToken.h"

namespace tovrin {

void CancellationState::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    emit cancelled();
}

CancellationToken::CancellationToken() : m_state(std::make_shared<CancellationState>()) {}

QMetaObject::Connection CancellationToken::onCancelled(QObject* context,
                                                       std::function<void()> callback) const {
    if (m_state->isCancelled()) {
        callback();
        return {};
    }
    return QObject::connect(m_state.get(), &CancellationState::cancelled, context, std::move(callback),
                            Qt::SingleShotConnection);
}

} // namespace tovrin
