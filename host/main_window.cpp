/*
 * Builds the window around MyApp, starts the reader watch last, and passes incoming files on to
 * MyApp.
 */
#include "main_window.h"

#include <QCloseEvent>

#include "my_app.h"
#include "reader_watch.h"
#include "window_geometry.h"

namespace kelvo::host {

MainWindow::MainWindow(QWidget* parent, QSize size)
    : QMainWindow(parent), storesGeometry_(!size.isValid()) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("KELVO IQ"));
  setMinimumSize(app::kMinimumWindowSize);
  if (size.isValid()) {
    resize(size);
  } else {
    app::restoreWindowGeometry(this);
  }
  app_ = new app::MyApp(this);
  setCentralWidget(app_);
  readers_ = std::make_unique<ReaderWatch>();
  readers_->start();
}

// Defined here because unique_ptr needs the complete ReaderWatch to delete it. The watch goes
// first; app_, a child widget, is deleted later by the QWidget base.
MainWindow::~MainWindow() = default;

void MainWindow::openFiles(const QStringList& paths, app::FileDirection direction, bool toFront) {
  if (toFront) {
    // Only the minimised bit is cleared, so a maximised window stays maximised.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
  }
  app_->openFiles(paths, direction);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (storesGeometry_) {
    app::saveWindowGeometry(this);
  }
  QMainWindow::closeEvent(event);
}

}  // namespace kelvo::host
