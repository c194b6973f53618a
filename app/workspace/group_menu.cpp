/*
 * Shows the token's groups as a small list window attached to an anchor widget. The owner calls
 * fill and then popUpAt, which sizes the window from the rows present, so a later fill needs
 * another popUpAt to fit. Losing activation or pressing Escape only hides the window, and its rows
 * stay until the next fill.
 */
#include "group_menu.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

#include <algorithm>

#include "palette.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {
constexpr int kMaxRows = 8;
constexpr int kMinRowHeight = 24;
}  // namespace

GroupMenu::GroupMenu(QWidget* parent) : QListWidget(parent) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  i18n::retranslated(this, [this] { setWindowTitle(tr("Выбрать группу")); });
  setFrameShape(QFrame::StyledPanel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setStyleSheet(QStringLiteral("QListWidget::item { padding: 8px 20px; }"));
}

void GroupMenu::fill(const QList<GroupRecord>& groups) {
  clear();
  // The colour is copied into each row, so a palette change shows only after the next fill.
  const QColor textColour = QApplication::palette().color(QPalette::WindowText);
  for (const GroupRecord& group : groups) {
    auto* entry = new QListWidgetItem(group.name, this);
    entry->setForeground(group.isAdmin ? palette::kAccentOrange : textColour);
    entry->setData(Qt::AccessibleTextRole, group.name);
  }
}

void GroupMenu::popUpAt(QWidget* anchor) {
  // Applies the style sheet before the first show, so that the item padding counts in the row
  // height measured below.
  ensurePolished();
  // Twenty groups give eight rows and scrolling; an empty list still gets one row, 24 pixels high
  // because sizeHintForRow then returns -1.
  const int rows = std::clamp(count(), 1, kMaxRows);
  const int row = std::max(sizeHintForRow(0), kMinRowHeight);
  resize(anchor->width(), rows * row + 2 * frameWidth());
  const QPoint anchorTop = anchor->mapToGlobal(QPoint(0, 0));
  move(anchorTop + QPoint(0, anchor->height()));
  show();
  // Its whole height, frame included, is known once it is shown.
  const QRect frame = frameGeometry();
  if (const QScreen* screen = anchor->screen()) {
    if (frame.bottom() > screen->availableGeometry().bottom()) {
      move(anchorTop - QPoint(0, frame.height()));
    }
  }
  activateWindow();
  raise();
  setFocus(Qt::PopupFocusReason);
  // A freshly filled list may have no current row, and Enter needs one to act on.
  if (currentRow() < 0 && count() > 0) {
    setCurrentRow(0);
  }
}

bool GroupMenu::event(QEvent* event) {
  // Another window taking the focus (a click beside the list) closes it.
  if (event->type() == QEvent::WindowDeactivate && isVisible()) {
    hide();
  }
  return QListWidget::event(event);
}

void GroupMenu::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace kelvo::app
