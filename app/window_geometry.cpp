/*
 * Restoring tries the stored bytes first and falls back to a computed first-start size; saving
 * writes the same settings key, so the two must stay in step.
 */
#include "window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace kelvo::app {

QSize firstStartSize(const QRect& available) {
  if (!available.isValid()) {
    return kFirstStartSize;
  }
  // The minimum is applied last and so wins over the screen: a free area of 1920 x 500 gives 1100
  // x 600, taller than the area itself.
  return QSize(std::max(kMinimumWindowSize.width(),
                        std::min(kFirstStartSize.width(), available.width())),
               std::max(kMinimumWindowSize.height(),
                        std::min(kFirstStartSize.height(), available.height())));
}

void restoreWindowGeometry(QWidget* window) {
  const QByteArray stored = QSettings().value(QLatin1String(kWindowGeometryKey)).toByteArray();
  if (!stored.isEmpty() && window->restoreGeometry(stored)) {
    return;
  }
  const QScreen* screen = window->screen() != nullptr ? window->screen()
                                                       : QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
  const QSize size = firstStartSize(available);
  window->resize(size);
  // Without a valid area there is nothing to centre in, so only the size above is set.
  if (available.isValid()) {
    window->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, available));
  }
}

void saveWindowGeometry(const QWidget* window) {
  QSettings().setValue(QLatin1String(kWindowGeometryKey), window->saveGeometry());
}

}  // namespace kelvo::app
