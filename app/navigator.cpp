/*
 * Keeps a stack of pages, of which the current one is visible, and lets a coroutine wait for a
 * page's result. A page enters through add(), which connects its pageClosed signal to remove();
 * that same signal resumes the waiting push(). The arrangement flows the other way, from the
 * navigator to each page, which then adjusts the side margins of its rows.
 */
#include "navigator.h"

#include <QBoxLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

#include "app_bar.h"
#include "dialog_await.h"

namespace kelvo::app {

void Page::closePage(const QVariant& result) {
  emit pageClosed(result);
}

void Page::setLayoutClass(LayoutClass layoutClass) {
  if (layoutClass_ == layoutClass) {
    return;
  }
  // Stored before the call below because fitReadableColumn() reads the member, not the argument.
  layoutClass_ = layoutClass;
  applyLayoutClass(layoutClass);
}

void Page::applyLayoutClass(LayoutClass) {
  fitReadableColumn();
}

void Page::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (layoutClass_ == LayoutClass::Wide && event->size().width() != event->oldSize().width()) {
    fitReadableColumn();
  }
}

// The rows below the app bar (the page's column's other items) get side
// margins that leave them the readable width in the middle; narrow, the
// margins they were built with.
void Page::fitReadableColumn() {
  auto* column = qobject_cast<QBoxLayout*>(layout());
  if (column == nullptr) {
    return;
  }
  const bool wide = layoutClass_ == LayoutClass::Wide;
  // A page 300 pixels wider than kReadableWidth gets 150 extra on each side; a narrower one gets
  // 0, never a negative margin.
  const int extra = wide ? std::max(0, (width() - kReadableWidth) / 2) : 0;
  for (int i = 0; i < column->count(); ++i) {
    QLayoutItem* item = column->itemAt(i);
    QObject* row = item->layout() != nullptr ? static_cast<QObject*>(item->layout())
                                             : static_cast<QObject*>(item->widget());
    if (row == nullptr || qobject_cast<AppBar*>(row) != nullptr) {
      continue;
    }
    auto* rowLayout = item->layout();
    auto* rowWidget = item->widget();
    const QMargins current =
        rowLayout != nullptr ? rowLayout->contentsMargins() : rowWidget->contentsMargins();
    // The built margins are recorded once, before the first widening. Later passes add to that
    // record rather than to the current margins, so repeated resizes do not accumulate, and going
    // back to narrow restores them with extra = 0.
    if (!builtMargins_.contains(row)) {
      if (!wide) {
        continue;
      }
      builtMargins_.insert(row, current);
    }
    const QMargins built = builtMargins_.value(row);
    const QMargins wanted(built.left() + extra, built.top(), built.right() + extra,
                          built.bottom());
    if (wanted == current) {
      continue;
    }
    if (rowLayout != nullptr) {
      rowLayout->setContentsMargins(wanted);
    } else {
      rowWidget->setContentsMargins(wanted);
    }
  }
}

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("navigator"));
}

void Navigator::setLayoutClass(LayoutClass layoutClass) {
  layoutClass_ = layoutClass;
  for (int i = 0; i < count(); ++i) {
    if (auto* page = qobject_cast<Page*>(widget(i))) {
      page->setLayoutClass(layoutClass);
    }
  }
}

void Navigator::add(Page* page) {
  page->setLayoutClass(layoutClass_);
  addWidget(page);
  setCurrentWidget(page);
  page->setFocus();
  // Connected before pageShown(), so a page that closes itself there is still removed.
  connect(page, &Page::pageClosed, this, [this, page] { remove(page); });
  page->pageShown();
}

void Navigator::remove(Page* page) {
  // Read first, since removeWidget() changes the current widget.
  const bool wasTop = currentWidget() == page;
  removeWidget(page);
  // removeWidget() leaves the page a child of the stack, so it must be hidden; deletion waits
  // because the page may still be emitting pageClosed.
  page->hide();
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
  // Adding before removing keeps the page underneath from becoming current, so its pageShown() is
  // not called.
  add(page);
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
