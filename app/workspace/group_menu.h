// The group tab's menu: a small window with a list of the token's groups,
// each name drawn in its own colour (administrator groups stand out in
// accent orange). A list rather than a QMenu, whose entries the
// application's style sheet draws in one colour; a tool window rather than
// a Qt::Popup, which Qt leaves out of the accessibility tree, so screen
// readers find it. It takes the keyboard when shown (arrows and Enter
// choose, Escape closes) and closes when another window is activated, as a
// popup would. Shown, never executed: no nested event loop.
#pragma once

#include <QList>
#include <QListWidget>

#include "card_utils.h"

namespace kelvo::app {

class GroupMenu : public QListWidget {
  Q_OBJECT
 public:
  explicit GroupMenu(QWidget* parent);

  // One entry per group, in the list's order.
  void fill(const QList<GroupRecord>& groups);
  // Shows the menu as wide as `anchor`, below it when the screen has room,
  // else above it, and gives it the keyboard.
  void popUpAt(QWidget* anchor);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;
};

}  // namespace kelvo::app
