// Awaiting a signal of an object that may go away first. QCoro's own signal
// awaiter never resumes when its object is destroyed, which would leave the
// waiting flow suspended for ever; this one resumes with nothing then.
//
// The connection is made when the awaitable is created, so a signal emitted
// between creation and co_await is not lost. The waiting coroutine resumes
// from the event loop, never inside the emission, so the emitter finishes
// what it was doing (closing a dialog, removing a page) first.
#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace kelvo::app {

template <typename... Args>
class SignalOrDestroyed {
 public:
  using Value = std::tuple<std::decay_t<Args>...>;

  template <typename Object>
  SignalOrDestroyed(Object* object, void (Object::*signal)(Args...))
      : state_(std::make_shared<State>()) {
    std::weak_ptr<State> weak = state_;
    state_->signal = QObject::connect(object, signal, QCoreApplication::instance(),
                                      [weak](Args... args) {
                                        if (auto state = weak.lock()) {
                                          state->finish(Value(args...));
                                        }
                                      });
    state_->destroyed =
        QObject::connect(object, &QObject::destroyed, QCoreApplication::instance(), [weak] {
          if (auto state = weak.lock()) {
            state->finish(std::nullopt);
          }
        });
  }

  bool await_ready() const noexcept { return state_->done; }
  void await_suspend(std::coroutine_handle<> waiter) { state_->waiter = waiter; }
  std::optional<Value> await_resume() { return std::move(state_->value); }

 private:
  struct State : std::enable_shared_from_this<State> {
    std::optional<Value> value;
    bool done = false;
    std::coroutine_handle<> waiter;
    QMetaObject::Connection signal;
    QMetaObject::Connection destroyed;

    void finish(std::optional<Value> result) {
      if (done) {
        return;
      }
      done = true;
      value = std::move(result);
      QObject::disconnect(signal);
      QObject::disconnect(destroyed);
      if (waiter) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = this->shared_from_this()] { std::exchange(self->waiter, {}).resume(); },
            Qt::QueuedConnection);
      }
    }
  };
  std::shared_ptr<State> state_;
};

template <typename Object, typename... Args>
SignalOrDestroyed<Args...> awaitSignalOrDestroyed(Object* object,
                                                  void (Object::*signal)(Args...)) {
  return SignalOrDestroyed<Args...>(object, signal);
}

// Opens `dialog` (window-modal, without a nested event loop) and completes
// with the code it finished with, or nothing when it was destroyed first.
QCoro::Task<std::optional<int>> openAndAwait(QDialog* dialog);

}  // namespace kelvo::app
