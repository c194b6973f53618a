#include "logos.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace kelvo::app {

QPixmap logoPixmap(Logo logo, int height, bool dark) {
  const char* path = nullptr;
  switch (logo) {
    case Logo::Product:
      path = dark ? ":/kelvo/logos/product-dark.svg" : ":/kelvo/logos/product-light.svg";
      break;
    case Logo::Maker:
      path = dark ? ":/kelvo/logos/maker-dark.svg" : ":/kelvo/logos/maker-light.svg";
      break;
  }
  QSvgRenderer renderer{QString::fromLatin1(path)};
  if (!renderer.isValid()) {
    return {};
  }
  const QSizeF size = renderer.defaultSize();
  const int width = size.height() > 0 ? qRound(size.width() * height / size.height()) : height;
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(width, height) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, width, height));
  return pixmap;
}

}  // namespace kelvo::app
