// Runs client coroutines to their end from a test, on this thread's event
// loop, with a bounded wait.
#pragma once

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariant>

#include <exception>
#include <memory>
#include <optional>

namespace kelvo::client::test {

// The outcome of a coroutine run to its end by `run`.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome) {
  try {
    outcome->value = co_await std::move(task);
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
}

// Runs this thread's event loop until `task` ends, for at most five seconds.
template <typename T>
Outcome<T> run(QCoro::Task<T> task) {
  auto outcome = std::make_shared<Outcome<T>>();
  drive(std::move(task), outcome);
  const QDeadlineTimer deadline(5000);
  while (!outcome->done && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return *outcome;
}

// A task's value as a QVariant, so that tables can hold operations of any
// reply type.
template <typename T>
QCoro::Task<QVariant> asVariant(QCoro::Task<T> task) {
  co_return QVariant::fromValue(co_await std::move(task));
}

inline QCoro::Task<QVariant> asVariant(QCoro::Task<void> task) {
  co_await std::move(task);
  co_return QVariant();
}

}  // namespace kelvo::client::test
