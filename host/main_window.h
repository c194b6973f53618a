// MainWindow: the application's one window, titled "KELVO IQ", whose
// content is the application's root (MyApp). It opens at the size and place
// it had when it was last closed (a desktop size that fits the screen on a
// first start) and stores them when it closes. It runs the reader watch
// that keeps the token status up to date, and takes the files handed to the
// application (its command line, a second start).
#pragma once

#include <QMainWindow>
#include <QSize>
#include <QStringList>

#include "opened_files.h"

#include <memory>

namespace kelvo::app {
class MyApp;
}

namespace kelvo::host {

class ReaderWatch;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `size`, when valid, is the window's size instead of the stored one (the
  // screenshot tour takes its pictures at fixed sizes); such a window leaves
  // the stored geometry alone.
  explicit MainWindow(QWidget* parent = nullptr, QSize size = {});
  ~MainWindow() override;

  // Files for the workspace (MyApp::openFiles). With `toFront`, the window
  // first comes to the front (out of the minimised state, raised and
  // active): files handed over by a second start.
  void openFiles(const QStringList& paths, app::FileDirection direction, bool toFront);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool storesGeometry_;
  app::MyApp* app_;
  // The token status line's source, for as long as the window is there.
  std::unique_ptr<ReaderWatch> readers_;
};

}  // namespace kelvo::host
