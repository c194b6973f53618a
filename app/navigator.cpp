/*
 * Keeps pages in a stacked widget where the page added last is the current one. push and replace
 * both go through add, which ties the page's pageClosed signal to remove. The same signal
 * completes the wait in push, so one emit both takes the page off the stack and delivers its
 * result.
 */
#include "navigator.h"

#include <QPointer>
#include <QTimer>

#include "dialog_await.h"

namespace kelvo::app {

void Page::closePage(const QVariant& result) {
  emit pageClosed(result);
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("navigator"));
}

void Navigator::add(Page* page) {
  addWidget(page);
  setCurrentWidget(page);
  page->setFocus();
  connect(page, &Page::pageClosed, this, [this, page] { remove(page); });
  page->pageShown();
}

void Navigator::remove(Page* page) {
  // Read before removeWidget, which makes the stack choose another current widget.
  const bool wasTop = currentWidget() == page;
  removeWidget(page);
  page->hide();
  // Deletion is deferred because this runs while the page is still emitting pageClosed.
  page->deleteLater();
  if (wasTop) {
    if (Page* below = top()) {
      below->pageShown();
    }
  }
}

QCoro::Task<QVariant> Navigator::push(Page* page) {
  // Resumes on the page's close, or with nothing when the page goes away
  // without closing (replaced, or the window closed).
  auto closed = awaitSignalOrDestroyed(page, &Page::pageClosed);
  add(page);
  const std::optional<std::tuple<QVariant>> result = co_await std::move(closed);
  co_return result ? std::get<0>(*result) : QVariant();
}

void Navigator::replace(Page* page) {
  Page* old = top();
  add(page);
  // The old page leaves without emitting pageClosed, so remove is not run for it and the page
  // below gets no pageShown call.
  if (old != nullptr) {
    removeWidget(old);
    old->hide();
    old->deleteLater();
  }
}

Page* Navigator::top() const {
  return qobject_cast<Page*>(currentWidget());
}

Navigator* Navigator::of(const QWidget* widget) {
  for (QObject* object = widget ? widget->parent() : nullptr; object != nullptr;
       object = object->parent()) {
    if (auto* navigator = qobject_cast<Navigator*>(object)) {
      return navigator;
    }
  }
  return nullptr;
}

}  // namespace kelvo::app
