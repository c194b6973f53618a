/*
 * Registers the bundled .ttf resources one by one and changes the application font only if the
 * palette's family turned up among them.
 */
#include "fonts.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include "palette.h"

namespace kelvo::app {

int loadApplicationFonts() {
  const QDir folder(QStringLiteral(":/kelvo/fonts"));
  const QStringList files = folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
  int registered = 0;
  bool haveFamily = false;
  const QString family = QString::fromLatin1(palette::kFontFamily);
  for (const QString& file : files) {
    const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
    // A file Qt cannot load gives -1: it is not counted, and the rest are still tried.
    if (id < 0) {
      continue;
    }
    ++registered;
    haveFamily = haveFamily || QFontDatabase::applicationFontFamilies(id).contains(family);
  }
  if (haveFamily) {
    // Starting from the current font keeps its size and weight.
    QFont font = QApplication::font();
    font.setFamily(family);
    QApplication::setFont(font);
  }
  return registered;
}

}  // namespace kelvo::app
