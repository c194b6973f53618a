// The two themes. Light: brand blue app bar, icons and dialog text, accent
// orange secondary colour, teal raised buttons with white text of size 20,
// grey input labels with a brand blue border when focused. Dark: the dark
// palette with a brand blue app bar, pale blue icons and text, teal primary
// colour, pale blue toggle buttons filled accent orange, brand blue raised
// buttons, pale blue input borders when focused.
//
// Each theme is a QPalette plus a small application style sheet over the
// Fusion style, so that both draw alike on any desktop. The style sheet
// styles widgets by their dynamic property `role`: "appBar", "appBarTitle",
// "dialogTitle", "large" (text of size 20), "link", "fieldLabel",
// "fieldError", "divider", "toggle" (checkable tool buttons, with "segment"
// first/middle/last for a joined row), "switch", "setting", "aboutHeading",
// "contact", "contactLink", "notice", "sectionLabel".
//
// The mode starts as System, which follows the desktop's colour scheme.
// Switching applies to every open window at once.
#pragma once

#include <QColor>
#include <QObject>

#include <functional>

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
  // Sets the application's style (Fusion) once; apply() does it too, so
  // that widgets made before the first theme are made in the final style.
  static void installStyle();

  // The colour of icons on the page background: brand blue on the light
  // theme, pale blue on the dark one.
  QColor iconColor() const;

  // The desktop's colour scheme: the freedesktop portal's
  // org.freedesktop.appearance color-scheme when it states a preference,
  // else the lightness of the platform's default window colour.
  static bool desktopPrefersDark();

  // Replaces the desktop query (tests); an empty function restores it.
  static void setDesktopProbe(std::function<bool()> probe);

 signals:
  void changed(bool dark);

 private:
  Theme() = default;
  // Follows the desktop's changes of colour scheme while the mode is System.
  void watchDesktop();

  ThemeMode mode_ = ThemeMode::System;
  bool dark_ = false;
  bool watching_ = false;
};

}  // namespace kelvo::app
