/*
 * Renders a bundled SVG logo to a pixmap from one given side, the height or the width, and works
 * out the other from the SVG's default size. Both entry points pick the resource for the logo and
 * the background, give up with a null pixmap if it cannot be loaded, and share one drawing step.
 */
#include "logos.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvo::app {
namespace {

QString logoPath(Logo logo, bool dark) {
  switch (logo) {
    case Logo::Product:
      return dark ? QStringLiteral(":/kelvo/logos/product-dark.svg")
                  : QStringLiteral(":/kelvo/logos/product-light.svg");
    case Logo::Maker:
      return dark ? QStringLiteral(":/kelvo/logos/maker-dark.svg")
                  : QStringLiteral(":/kelvo/logos/maker-light.svg");
  }
  return {};
}

// The logo drawn into `size` (its own proportions) at the screen's pixel
// ratio.
QPixmap drawn(QSvgRenderer& renderer, const QSize& size) {
  // Rounding can bring a side down to 0 for a very flat or narrow logo, and then there is nothing
  // to paint on.
  if (size.isEmpty()) {
    return {};
  }
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

}  // namespace

QPixmap logoPixmap(Logo logo, int height, bool dark) {
  QSvgRenderer renderer(logoPath(logo, dark));
  if (!renderer.isValid()) {
    return {};
  }
  const QSizeF natural = renderer.defaultSize();
  // A 200x50 drawing at height 40 becomes 200 * 40 / 50 = 160 wide. A natural height of 0 cannot
  // be divided by, so the logo is then made square.
  const int width =
      natural.height() > 0 ? qRound(natural.width() * height / natural.height()) : height;
  return drawn(renderer, QSize(width, height));
}

QPixmap logoPixmapForWidth(Logo logo, int width, bool dark) {
  QSvgRenderer renderer(logoPath(logo, dark));
  if (!renderer.isValid()) {
    return {};
  }
  const QSizeF natural = renderer.defaultSize();
  // The same rule the other way round: 200x50 at width 100 becomes 25 high.
  const int height =
      natural.width() > 0 ? qRound(natural.height() * width / natural.width()) : width;
  return drawn(renderer, QSize(width, height));
}

}  // namespace kelvo::app
