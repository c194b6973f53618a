// MyApp: the root of the application's window. It holds the page stack,
// starts on the start screen and keeps the theme mode (system at first;
// right after the first frame the stored "darkTheme" choice, when there is
// one, switches it to dark or light).
#pragma once

#include <QWidget>

#include "theme.h"

namespace kelvo::app {

class Navigator;

class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QWidget* parent = nullptr);

  Navigator* navigator() const { return navigator_; }
  // Switches the theme at once (dark or light); the settings screen calls it.
  void changeTheme(bool dark);

  // The MyApp a widget lives in, or null.
  static MyApp* of(const QWidget* widget);

 private:
  void applyStoredTheme();
  Navigator* navigator_;
};

}  // namespace kelvo::app
