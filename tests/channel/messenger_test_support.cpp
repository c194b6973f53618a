/*
 * Lets a test block on its own event loop until a condition holds or a deadline passes, and run
 * tasks on a second thread with its own loop. The main function creates the application object
 * before any test runs.
 */
#include "messenger_test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

namespace kelvo::channel::testing {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) {
    return true;
  }
  QEventLoop loop;
  QTimer check;
  // Polls every millisecond, so the condition needs no signal of its own.
  check.setInterval(1);
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) {
      loop.quit();
    }
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  check.start();
  deadline.start(timeout);
  loop.exec();
  return done();
}

EventLoopThread::EventLoopThread() : context_(std::make_unique<QObject>()) {
  // Tasks are queued to this object, so the thread it lives in decides where they run.
  context_->moveToThread(&thread_);
  thread_.start();
}

EventLoopThread::~EventLoopThread() {
  Stop();
}

void EventLoopThread::Run(std::function<void()> task) {
  QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
}

void EventLoopThread::Stop() {
  // Quit must come before wait, or wait would block on a running loop.
  thread_.quit();
  thread_.wait();
}

}  // namespace kelvo::channel::testing

// Qt event loops need the application object on the main thread.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
