// A scripted stand-in for the native plug-in handler: it answers each method
// on the plug-in channel as its table says (not-implemented for a method the
// table lacks) and records every call it receives. It runs on the platform
// messenger's thread, as the real handler does.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"

namespace kelvo::client::test {

class FakePlugin {
 public:
  explicit FakePlugin(channel::BinaryMessenger* messenger);
  ~FakePlugin();

  // The reply to every later call of `method`.
  void answer(const std::string& method, channel::MethodReply reply);
  void answer(const std::string& method, channel::Value value) {
    answer(method, channel::MethodSuccess{std::move(value)});
  }
  std::vector<channel::MethodCall> calls() const;
  std::vector<std::string> methods() const;
  void clearCalls();

 private:
  channel::MethodChannel channel_;
  mutable std::mutex mutex_;
  std::map<std::string, channel::MethodReply> script_;
  std::vector<channel::MethodCall> calls_;
};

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

// A map argument with text keys in the given order.
channel::Value map(std::vector<std::pair<std::string, channel::Value>> entries);

}  // namespace kelvo::client::test
