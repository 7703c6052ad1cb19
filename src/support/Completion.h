#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tovrin {

// A value delivered once and awaited once. The first complete() wins; later calls are ignored.
// The waiting coroutine is always resumed from the event loop of the thread it suspended on: never
// from inside complete(), and never at once when the value was already there. Code that starts a
// coroutine (a constructor, say) can thus finish connecting before the coroutine goes on.
template <typename T> class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->value.has_value(); }

    bool complete(T value) const {
        auto& s = *m_state;
        if (s.value)
            return false;
        s.value = std::move(value);
        if (s.waiter)
            resumeLater(s);
        return true;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<typename Completion::State> state;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> handle) {
                state->waiter = handle;
                state->context = new QObject;
                if (state->value)
                    resumeLater(*state);
            }
            T await_resume() { return std::move(*state->value); }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
        QObject* context = nullptr; // lives in the waiter's thread, so the resume is queued there
    };

    static void resumeLater(State& s) {
        auto* context = std::exchange(s.context, nullptr);
        auto handle = std::exchange(s.waiter, nullptr);
        QMetaObject::invokeMethod(
            context,
            [context, handle] {
                delete context;
                handle.resume();
            },
            Qt::QueuedConnection);
    }
    std::shared_ptr<State> m_state;
};

} // namespace tovrin
