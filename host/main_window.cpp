/*
 * Sets the application window's name, title and sizes, then fills its central area with a MyApp
 * widget that the window owns.
 */
#include "main_window.h"

#include "my_app.h"

namespace kelvo::host {
namespace {
constexpr QSize kDefaultSize(480, 800);
constexpr QSize kMinimumSize(400, 600);
}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("KELVO IQ"));
  setMinimumSize(kMinimumSize);
  resize(kDefaultSize);
  setCentralWidget(new app::MyApp(this));
}

}  // namespace kelvo::host
