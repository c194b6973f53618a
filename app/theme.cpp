#include "theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>

#include "palette.h"

namespace kelvo::app {

Theme& Theme::instance() {
  static Theme theme;
  return theme;
}

bool Theme::desktopPrefersDark() {
  // TODO(theme): the portal's color-scheme over D-Bus.
  const QPalette standard = QApplication::style()->standardPalette();
  return standard.color(QPalette::Window).lightness() < 128;
}

void Theme::apply(ThemeMode mode) {
  mode_ = mode;
  dark_ = mode == ThemeMode::Dark || (mode == ThemeMode::System && desktopPrefersDark());
  QPalette colours = QApplication::style()->standardPalette();
  if (dark_) {
    colours.setColor(QPalette::Window, QColor(0x12, 0x12, 0x12));
    colours.setColor(QPalette::WindowText, palette::kPaleBlue);
    colours.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
    colours.setColor(QPalette::Text, palette::kPaleBlue);
    colours.setColor(QPalette::Button, QColor(0x26, 0x26, 0x26));
    colours.setColor(QPalette::ButtonText, palette::kPaleBlue);
    colours.setColor(QPalette::Highlight, palette::kTeal);
  } else {
    colours.setColor(QPalette::WindowText, palette::kBrandBlue);
    colours.setColor(QPalette::ButtonText, palette::kBrandBlue);
    colours.setColor(QPalette::Highlight, palette::kBrandBlue);
  }
  QApplication::setPalette(colours);
  qApp->setStyleSheet(QStringLiteral("QWidget#appBar { background: %1; }")
                          .arg(palette::kBrandBlue.name()));
  emit changed(dark_);
}

}  // namespace kelvo::app
