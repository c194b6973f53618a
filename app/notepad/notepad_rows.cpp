/*
 * Builds the shared parts of a field's row and keeps the rows in a vertical scroll list. A row is
 * made by newRow, filled by the caller through the returned column, and joins the layout only with
 * insertRow; retireRow takes it out again. RowList holds bare pointers to widgets that the page's
 * widget tree owns, so copies of it act on the same list.
 */
#include "notepad/notepad_rows.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "notepad/floating_button.h"

namespace kelvo::app {

QString indexed(const char* name, int index) {
  return QLatin1String(name) + QString::number(index);
}

QToolButton* rowButton(QWidget* parent, const QString& name, const QString& toolTip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(toolTip);
  button->setAccessibleName(toolTip);
  button->setIconSize(QSize(24, 24));
  button->setFixedSize(kRowButtonSize, kRowButtonSize);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QLabel* rowError(QWidget* parent, const QString& name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setProperty("role", QStringLiteral("fieldError"));
  label->setWordWrap(true);
  // Hidden explicitly, so that showing the row's box later does not bring up the empty line.
  label->hide();
  return label;
}

void showRowError(QLabel* label, const QString& text) {
  // Called at every key typed into the row: nothing to do most times.
  if (label->text() == text && label->isVisible() == !text.isEmpty()) {
    return;
  }
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

RowList::RowList(QWidget* page, const QString& scrollName, const QString& listName, int top,
                 int bottom, int spacing)
    : scroll_(new QScrollArea(page)) {
  scroll_->setObjectName(scrollName);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll_);
  list_->setObjectName(listName);
  layout_ = new QVBoxLayout(list_);
  layout_->setContentsMargins(kRowSidePadding, top, kRowSidePadding - 4, bottom);
  layout_->setSpacing(spacing);
  // Under the rows, keeping them at the top.
  layout_->addStretch();
  scroll_->setWidget(list_);
}

void RowList::setBottomRoom(int bottom) {
  QMargins margins = layout_->contentsMargins();
  margins.setBottom(bottom);
  layout_->setContentsMargins(margins);
}

RowList::NewRow RowList::newRow(const QString& name) const {
  auto* box = new QWidget(list_);
  box->setObjectName(name);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  return {box, column};
}

// With 3 rows the stretch is item 3: index 3 puts the new row there and moves the stretch to 4. A
// negative index would append the row below the stretch.
void RowList::insertRow(int index, QWidget* box) const {
  // Before the stretch.
  layout_->insertWidget(index, box);
  box->show();
}

void RowList::retireRow(QWidget* box) const {
  // The box stays a child of the list until its deferred deletion, so a search by name could still
  // find this row instead of a new one that got the same index.
  const auto children = box->findChildren<QWidget*>();
  for (QWidget* child : children) {
    child->setObjectName(QString());
  }
  box->setObjectName(QString());
  box->hide();
  layout_->removeWidget(box);
  box->deleteLater();
}

void RowList::scrollToLater(QWidget* box) const {
  const QPointer<QWidget> guard(box);
  // The guard skips a row deleted in the meantime, and the scroll area as context cancels the call
  // if the area itself goes. activate() applies a pending layout, so the row's position is final
  // before scrolling.
  QTimer::singleShot(0, scroll_, [scroll = scroll_, layout = layout_, guard] {
    if (guard) {
      layout->activate();
      scroll->ensureWidgetVisible(guard, 0, kFloatingRoom);
    }
  });
}

}  // namespace kelvo::app
