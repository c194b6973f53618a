/*
 * Paints a push button by hand: the constructor fixes the font, sizeHint sizes the button from
 * that font, and paintEvent draws tint, outline and text without calling QPushButton's own
 * painting.
 */
#include "our_gradient_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "palette.h"

namespace kelvo::app {
namespace {
constexpr qreal kRadius = 8;
constexpr qreal kOutline = 2;
constexpr int kTextSize = 20;
}  // namespace

OurGradientButton::OurGradientButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
  setAccessibleName(text);
  QFont big = font();
  big.setPixelSize(kTextSize);
  setFont(big);
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
}

// Leaves 32 units on either side of the text and 14 above and below: text 30 wide and 24 high
// gives 94 by 52.
QSize OurGradientButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 64, metrics.height() + 28};
}

void OurGradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal outline = hasFocus() ? kOutline + 1 : kOutline;
  // A pen is centred on its path, so the frame is inset by half the width: with outline 2 and
  // width 100 it runs from 1 to 99 and the stroke covers 0 to 100.
  const QRectF frame =
      QRectF(rect()).adjusted(outline / 2, outline / 2, -outline / 2, -outline / 2);
  QPainterPath path;
  path.addRoundedRect(frame, kRadius, kRadius);
  // The page shows through; a faint tint of the text colour under the mouse
  // and a stronger one while pressed.
  const QColor ink = isEnabled() ? palette().color(QPalette::ButtonText)
                                 : palette().color(QPalette::Disabled, QPalette::ButtonText);
  if (isEnabled() && (isDown() || underMouse())) {
    QColor tint = ink;
    tint.setAlpha(isDown() ? 0x30 : 0x14);
    painter.fillPath(path, tint);
  }
  if (isEnabled()) {
    QLinearGradient gradient(frame.topLeft(), frame.topRight());
    gradient.setColorAt(0, palette::kAccentOrange);
    gradient.setColorAt(1, palette::kTeal);
    painter.setPen(QPen(QBrush(gradient), outline));
  } else {
    painter.setPen(QPen(ink, outline));
  }
  painter.drawPath(path);
  // Replaces the outline's pen, which would otherwise colour the text too.
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kelvo::app
