// The two themes. Light: brand blue app bar, icons and dialog text, accent
// orange secondary colour, teal raised buttons with white text of size 20,
// grey input labels with a brand blue border when focused. Dark: the dark
// palette with a brand blue app bar, pale blue icons and text, teal primary
// colour, pale blue toggle buttons filled accent orange, brand blue raised
// buttons, pale blue input borders when focused.
//
// The mode starts as System, which follows the desktop's colour scheme.
// Switching applies to every open window at once.
#pragma once

#include <QObject>

namespace kelvo::app {

enum class ThemeMode { System, Light, Dark };

class Theme : public QObject {
  Q_OBJECT
 public:
  static Theme& instance();

  ThemeMode mode() const { return mode_; }
  // Whether the colours now in use are the dark ones.
  bool isDark() const { return dark_; }
  // Applies `mode` to the whole application at once.
  void apply(ThemeMode mode);

  // The desktop's colour scheme: the freedesktop portal's
  // org.freedesktop.appearance color-scheme when present, else the
  // lightness of the platform's default window colour.
  static bool desktopPrefersDark();

 signals:
  void changed(bool dark);

 private:
  Theme() = default;
  ThemeMode mode_ = ThemeMode::System;
  bool dark_ = false;
};

}  // namespace kelvo::app
