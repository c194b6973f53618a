/*
 * Turns a bundled SVG into a QIcon that holds one tinted pixmap for each of four sizes. The SVG
 * supplies only the shape: its own colours are replaced, while its transparency is kept.
 */
#include "icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kelvo::app {
namespace {

QPixmap drawn(QSvgRenderer& renderer, int size, const QColor& color, qreal ratio) {
  // The pixmap is sized in physical pixels but painted in logical ones: size 24 at ratio 2 gives
  // 48x48 pixels, still addressed as 24x24.
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, size, size));
  // The drawing's shape in the colour asked for.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(0, 0, size, size), color);
  return pixmap;
}

}  // namespace

QIcon appIcon(const QString& name, const QColor& color) {
  QSvgRenderer renderer(QStringLiteral(":/kelvo/icons/%1.svg").arg(name));
  QIcon result;
  // A name without a loadable SVG gives a null icon.
  if (!renderer.isValid()) {
    return result;
  }
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  for (const int size : {16, 24, 32, 48}) {
    result.addPixmap(drawn(renderer, size, color, ratio));
  }
  return result;
}

}  // namespace kelvo::app
