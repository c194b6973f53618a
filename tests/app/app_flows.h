// What the application's tests share to follow its flows: a coroutine
// started and watched to its end, and the page on top of the stack.
#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

#include "../client/run_task.h"
#include "app_driver.h"
#include "app_harness.h"
#include "navigator.h"

namespace kelvo::app::test {

// Starts `task`; the outcome fills in when it ends.
template <typename T>
std::shared_ptr<client::test::Outcome<T>> launch(QCoro::Task<T> task) {
  auto outcome = std::make_shared<client::test::Outcome<T>>();
  client::test::drive(std::move(task), outcome);
  return outcome;
}

// The top page of the harness's stack as a T, or null.
template <typename T>
T* top(AppHarness& harness) {
  return qobject_cast<T*>(harness.app()->navigator()->top());
}

// The top page once it is a T; null when it does not become one in time.
template <typename T>
T* waitForTop(AppHarness& harness) {
  T* page = nullptr;
  waitFor([&] { return (page = top<T>(harness)) != nullptr; });
  return page;
}

}  // namespace kelvo::app::test
