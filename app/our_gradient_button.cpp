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

QSize OurGradientButton::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text()) + 64, metrics.height() + 28};
}

void OurGradientButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame = QRectF(rect()).adjusted(kOutline, kOutline, -kOutline, -kOutline);
  QLinearGradient gradient(frame.topLeft(), frame.topRight());
  gradient.setColorAt(0, palette::kAccentOrange);
  gradient.setColorAt(1, palette::kTeal);
  QPainterPath path;
  path.addRoundedRect(frame, kRadius, kRadius);
  QColor fill = palette().color(QPalette::Button);
  if (isDown()) {
    fill = fill.darker(115);
  } else if (underMouse()) {
    fill = fill.lighter(105);
  }
  painter.fillPath(path, fill);
  painter.setPen(QPen(QBrush(gradient), hasFocus() ? kOutline + 1 : kOutline));
  painter.drawPath(path);
  painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText)
                             : palette().color(QPalette::Disabled, QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kelvo::app
