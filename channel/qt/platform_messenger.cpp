#include "channel/qt/platform_messenger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QThreadStorage>
#include <QtGlobal>
#include <atomic>
#include <exception>
#include <functional>
#include <utility>

#include "channel/wipe.h"

namespace kelvo::channel::qt {
namespace {

// Work handed to another thread's event loop: a posted event that carries a
// callable, run by a TaskRunner living on that thread. Events posted to one
// receiver are delivered in the order they were posted, which is what keeps
// calls in arrival order.
const QEvent::Type kTaskEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TaskEvent final : public QEvent {
 public:
  explicit TaskEvent(std::function<void()> task) : QEvent(kTaskEvent), task_(std::move(task)) {}
  void Run() {
    std::function<void()> task = std::move(task_);
    task();
  }

 private:
  std::function<void()> task_;
};

class TaskRunner final : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == kTaskEvent) {
      static_cast<TaskEvent*>(event)->Run();
      return true;
    }
    return QObject::event(event);
  }
};

// Where the replies to one thread's calls go. Closed when the thread ends;
// replies arriving after that are dropped.
class ReplyTarget {
 public:
  explicit ReplyTarget(TaskRunner* runner) : runner_(runner) {}

  void Post(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    if (runner_ != nullptr) {
      QCoreApplication::postEvent(runner_, new TaskEvent(std::move(task)));
      return;
    }
    lock.unlock();
    // The sender's thread is gone: the reply and its callback end here.
  }

  void Close() {
    std::lock_guard lock(mutex_);
    runner_ = nullptr;
  }

 private:
  std::mutex mutex_;
  TaskRunner* runner_;
};

// One per sending thread, destroyed by Qt on that thread when it finishes.
// The runner goes with it, and so do the replies still queued to it.
class ThreadReplies {
 public:
  ThreadReplies() : runner_(new TaskRunner), target_(std::make_shared<ReplyTarget>(runner_)) {}
  ~ThreadReplies() {
    target_->Close();
    delete runner_;
  }
  ThreadReplies(const ThreadReplies&) = delete;
  ThreadReplies& operator=(const ThreadReplies&) = delete;

  const std::shared_ptr<ReplyTarget>& target() const { return target_; }

 private:
  TaskRunner* runner_;
  std::shared_ptr<ReplyTarget> target_;
};

std::shared_ptr<ReplyTarget> CurrentReplyTarget() {
  static QThreadStorage<ThreadReplies*> replies;
  if (!replies.hasLocalData()) {
    replies.setLocalData(new ThreadReplies);
  }
  return replies.localData()->target();
}

}  // namespace

// The answer owed to one sender: given once, and given as the empty reply if
// every reply callable of the call is dropped unanswered.
class PlatformMessenger::PendingReply {
 public:
  PendingReply(std::shared_ptr<ReplyTarget> target, Reply on_reply)
      : target_(std::move(target)), on_reply_(std::move(on_reply)) {}
  ~PendingReply() { Answer({}); }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void Answer(Message reply) {
    if (answered_.exchange(true)) {
      return;
    }
    // A reply can still be dropped on its way (its sender's thread has
    // ended, or the thread's queue is discarded): the holder overwrites the
    // bytes then, as the receiver does once it has decoded them.
    struct Carried {
      Message bytes;
      ~Carried() { WipeMessage(bytes); }
    };
    auto carried = std::make_shared<Carried>();
    carried->bytes = std::move(reply);
    target_->Post([on_reply = std::move(on_reply_), carried = std::move(carried)]() {
      if (on_reply) {
        on_reply(std::move(carried->bytes));
      }
    });
  }

 private:
  std::atomic<bool> answered_{false};
  std::shared_ptr<ReplyTarget> target_;
  Reply on_reply_;
};

PlatformMessenger::PlatformMessenger() : thread_(std::make_unique<QThread>()) {
  thread_->setObjectName(QStringLiteral("platform"));
  runner_ = new TaskRunner;
  runner_->moveToThread(thread_.get());
  thread_->start();
}

PlatformMessenger::~PlatformMessenger() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Behind every call already queued, so those are handled before the
    // loop ends.
    QThread* thread = thread_.get();
    QCoreApplication::postEvent(runner_, new TaskEvent([thread] { thread->quit(); }));
  }
  thread_->wait();
  delete runner_;
}

void PlatformMessenger::SetHandler(const std::string& channel, Handler handler) {
  std::lock_guard lock(mutex_);
  if (handler) {
    handlers_[channel] = std::make_shared<const Handler>(std::move(handler));
  } else {
    handlers_.erase(channel);
  }
}

void PlatformMessenger::Send(const std::string& channel, Message message, Reply on_reply) {
  auto pending = std::make_shared<PendingReply>(CurrentReplyTarget(), std::move(on_reply));
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    WipeMessage(message);
    return;  // `pending` answers empty as it goes
  }
  QCoreApplication::postEvent(runner_, new TaskEvent([this, channel, message = std::move(message),
                                                      pending = std::move(pending)]() mutable {
                                Dispatch(channel, std::move(message), std::move(pending));
                              }));
}

void PlatformMessenger::Dispatch(const std::string& channel, Message message,
                                 std::shared_ptr<PendingReply> pending) {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(mutex_);
    if (auto found = handlers_.find(channel); found != handlers_.end()) {
      handler = found->second;
    }
  }
  if (!handler) {
    WipeMessage(message);
    pending->Answer({});
    return;
  }
  Reply reply = [pending = std::move(pending)](Message answer) {
    pending->Answer(std::move(answer));
  };
  // An exception must not unwind through Qt's event loop; the dropped reply
  // still answers the sender.
  try {
    (*handler)(std::move(message), std::move(reply));
  } catch (const std::exception& error) {
    qWarning("Handler of channel %s threw: %s", channel.c_str(), error.what());
  } catch (...) {
    qWarning("Handler of channel %s threw", channel.c_str());
  }
}

}  // namespace kelvo::channel::qt
