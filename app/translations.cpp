/*
 * Installs Qt's own translation at most once per application object and reports whether it is in
 * place.
 */
#include "translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace kelvo::app {

bool loadQtRussian() {
  static QPointer<QTranslator> installed;
  if (installed) {
    return true;
  }
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  // The translator is the application's child, so this pointer turns null when it is deleted with
  // the application.
  installed = translator;
  return true;
}

}  // namespace kelvo::app
