// The window's page stack. A page is pushed and awaited: `push` completes
// with the result the page closes with (an empty QVariant when it closes
// without one, or goes away because it was replaced). `replace` swaps the
// top page. "Open X and wait until it is closed" reads as one
// `co_await navigator->push(new X(...))`.
#pragma once

#include <qcoro/qcorotask.h>
#include <QStackedWidget>
#include <QVariant>
#include <QHash>
#include <QMargins>
#include <QWidget>

#include "layout_class.h"

namespace kelvo::app {

// A screen of the page stack.
class Page : public QWidget {
  Q_OBJECT
 public:
  explicit Page(QWidget* parent = nullptr) : QWidget(parent) {}

  // Closes this page with `result`: the page under it shows again and the
  // awaiting push completes. The page is deleted later.
  void closePage(const QVariant& result = {});

  // Called each time the page becomes the top page.
  virtual void pageShown() {}

  LayoutClass layoutClass() const { return layoutClass_; }
  // The window's arrangement changed (or the page was just added): the page
  // re-arranges its widgets.
  void setLayoutClass(LayoutClass layoutClass);

 signals:
  void pageClosed(const QVariant& result);

 protected:
  // Re-arranges the page for `layoutClass`. By default, in the wide
  // arrangement, everything below the page's app bar keeps to a centred
  // column of the readable width; the narrow one is the page as built.
  virtual void applyLayoutClass(LayoutClass layoutClass);
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitReadableColumn();

  LayoutClass layoutClass_ = LayoutClass::Narrow;
  // The margins the page's rows were built with, while the wide
  // arrangement widens them.
  QHash<QObject*, QMargins> builtMargins_;
};

class Navigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit Navigator(QWidget* parent = nullptr);

  // Shows `page` on top (taking ownership) and completes with its result.
  QCoro::Task<QVariant> push(Page* page);
  // Shows `page` (taking ownership) instead of the top page, which is
  // deleted; its awaiting push completes with an empty result.
  void replace(Page* page);
  Page* top() const;

  // Tells every page, and the pages pushed from now on, the window's
  // arrangement.
  void setLayoutClass(LayoutClass layoutClass);
  LayoutClass layoutClass() const { return layoutClass_; }

  // The navigator a widget lives in, or null.
  static Navigator* of(const QWidget* widget);

 private:
  void add(Page* page);
  void remove(Page* page);

  LayoutClass layoutClass_ = LayoutClass::Narrow;
};

}  // namespace kelvo::app
