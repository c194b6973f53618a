// MainWindow: the application's one window, titled "KELVO IQ", whose
// content is the application's root (MyApp).
#pragma once

#include <QMainWindow>

namespace kelvo::host {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace kelvo::host
