#include "ui_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <vector>

namespace kelvo::i18n {
namespace {

Language installed = Language::Russian;

std::vector<QPointer<QTranslator>>& translators() {
  static std::vector<QPointer<QTranslator>> list;
  return list;
}

void removeTranslators() {
  for (const QPointer<QTranslator>& translator : translators()) {
    if (translator) {
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }
  translators().clear();
}

bool addTranslator(const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  translators().emplace_back(translator);
  return true;
}

}  // namespace

Language languageFor(const QStringList& uiLanguages) {
  if (uiLanguages.isEmpty()) {
    return Language::Russian;
  }
  const QString first = uiLanguages.constFirst();
  if (first == QLatin1String("C") || first == QLatin1String("POSIX")) {
    return Language::Russian;
  }
  const QLocale locale(first);
  return locale.language() == QLocale::Russian ? Language::Russian : Language::English;
}

Language resolve(LanguageChoice choice) {
  switch (choice) {
    case LanguageChoice::Russian:
      return Language::Russian;
    case LanguageChoice::English:
      return Language::English;
    case LanguageChoice::System:
      break;
  }
  return languageFor(QLocale::system().uiLanguages());
}

bool install(Language language) {
  if (QCoreApplication::instance() == nullptr) {
    return false;
  }
  // Each translator added sends a LanguageChange event to every widget:
  // the old ones go first, so that no text is looked up in a mix.
  removeTranslators();
  bool ok = true;
  if (language == Language::Russian) {
    ok = addTranslator(QStringLiteral("qtbase_ru"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  } else {
    const QDir folder(QStringLiteral(":/i18n"));
    const QStringList files =
        folder.entryList({QStringLiteral("*_en.qm")}, QDir::Files, QDir::Name);
    ok = !files.isEmpty();
    for (const QString& file : files) {
      ok = addTranslator(file, folder.path()) && ok;
    }
  }
  installed = language;
  emit LanguageSignal::instance().languageChanged();
  return ok;
}

Language current() { return installed; }

LanguageSignal& LanguageSignal::instance() {
  static LanguageSignal signal;
  return signal;
}

}  // namespace kelvo::i18n
