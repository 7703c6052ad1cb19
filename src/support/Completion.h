#pragma once

#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace tovrin {

// A value delivered once and awaited once. The first complete() wins; later calls are ignored.
// The waiting coroutine is resumed from the event loop of the thread it suspended on, never from
// inside complete(), so the completing code may keep running safely after the call.
template <typename T>
class Completion {
public:
    Completion() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->value.has_value(); }

    bool complete(T value) const {
        auto& s = *m_state;
        if (s.value)
            return false;
        s.value = std::move(value);
        if (s.waiter) {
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
        return true;
    }

    auto operator co_await() const {
        struct Awaiter {
            std::shared_ptr<typename Completion::State> state;
            bool await_ready() const noexcept { return state->value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) {
                state->waiter = handle;
                state->context = new QObject;
            }
            T await_resume() { return std::move(*state->value); }
        };
        return Awaiter{m_state};
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
        QObject* context = nullptr;
    };
    std::shared_ptr<State> m_state;
};

} // namespace tovrin
