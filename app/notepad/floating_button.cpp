/*
 * Draws a round button and keeps it in the bottom right corner of its parent. The button filters
 * its parent's events, and a resize, show or layout request makes place compute the position
 * again. Painting uses no style drawing: shadow, disc, focus ring and icon are laid over each
 * other in that order.
 */
#include "notepad/floating_button.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

#include "icons.h"
#include "palette.h"

namespace kelvo::app {

// The area is both parent and watched object and must not be null, as the event filter is
// installed on it here.
FloatingButton::FloatingButton(const QString& iconName, const QString& toolTip, QWidget* area)
    : QToolButton(area) {
  setToolTip(toolTip);
  setAccessibleName(toolTip);
  setIcon(appIcon(iconName, Qt::white));
  setIconSize(QSize(28, 28));
  setFixedSize(kFloatingSize, kFloatingSize);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  area->installEventFilter(this);
  place();
}

QSize FloatingButton::sizeHint() const {
  return {kFloatingSize, kFloatingSize};
}

bool FloatingButton::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show ||
                              event->type() == QEvent::LayoutRequest)) {
    place();
  }
  // Handing the event to the base class leaves the parent to process it as usual.
  return QToolButton::eventFilter(watched, event);
}

void FloatingButton::place() {
  auto* area = parentWidget();
  if (area == nullptr) {
    return;
  }
  // Clear of the area's vertical scroll bar when it shows one.
  int right = kFloatingMargin;
  if (auto* scroll = qobject_cast<QScrollArea*>(area)) {
    if (scroll->verticalScrollBar()->isVisible()) {
      right += scroll->verticalScrollBar()->width();
    }
  }
  // In an area of 400 by 600 without a scroll bar the button lands at 400 - 56 - 16 = 328 and 600
  // - 56 - 16 = 528.
  move(area->width() - width() - right, area->height() - height() - kFloatingMargin);
  raise();
}

void FloatingButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // From 56 by 56 pixels this leaves a disc of 50 by 50, with more space below it than above for
  // the shadow.
  const QRectF disc = QRectF(rect()).adjusted(3, 2, -3, -4);
  // A soft shadow under the disc.
  for (int step = 3; step >= 1; --step) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 18));
    painter.drawEllipse(
        disc.translated(0, step * 0.8).adjusted(-step * 0.6, -step * 0.6, step * 0.6, step * 0.6));
  }
  QColor fill = isEnabled() ? palette::kAccentOrange : palette::kGrey;
  // Pressed is tested before hover, since the mouse is usually over a pressed button.
  if (isDown()) {
    fill = fill.darker(115);
  } else if (underMouse()) {
    fill = fill.lighter(110);
  }
  painter.setBrush(fill);
  painter.drawEllipse(disc);
  if (hasFocus()) {
    painter.setPen(QPen(palette().color(QPalette::WindowText), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(disc.adjusted(-1, -1, 1, 1));
  }
  const QSize iconSize = this->iconSize();
  const QRect iconRect(QPoint(static_cast<int>(disc.center().x()) - iconSize.width() / 2,
                              static_cast<int>(disc.center().y()) - iconSize.height() / 2),
                       iconSize);
  icon().paint(&painter, iconRect);
}

}  // namespace kelvo::app
