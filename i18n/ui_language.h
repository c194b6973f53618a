// The interface language: the user's choice, the rule that turns "as in the
// system" into a language, the translators that make every text follow it,
// and the bindings that set a widget's texts again when it changes.
//
// Russian is the source language of every text (tr() and
// QCoreApplication::translate() take the Russian text); English comes from
// the translations embedded as resources under ":/i18n/" (every file ending
// in "_en.qm" there is loaded).
#pragma once

#include <QObject>
#include <QStringList>

#include <utility>

// Exported from the shared library that links this one in (the
// application's), so that the host and the tests reach the one copy of the
// installed language and its signal.
#define KELVO_I18N_EXPORT __attribute__((visibility("default")))

namespace kelvo::i18n {

// The setting's three values, stored as these numbers.
enum class LanguageChoice { System = 0, Russian = 1, English = 2 };
enum class Language { Russian, English };

// "As in the system" for a list of interface languages in Qt's order
// (QLocale::uiLanguages(): LANGUAGE, LC_ALL, LC_MESSAGES, LANG): the first
// entry decides. Russian when it is Russian, and for the C and POSIX locales
// (and an empty list); English for every other language.
KELVO_I18N_EXPORT Language languageFor(const QStringList& uiLanguages);
// The language a choice gives on this system.
KELVO_I18N_EXPORT Language resolve(LanguageChoice choice);

// Installs the translators of `language` in place of those installed
// before: ours (none for Russian, the source) and Qt's own (qtbase_ru for
// Russian; Qt's texts are English already). QCoreApplication sends every
// widget a LanguageChange event, and languageChanged() follows. Needs a
// QCoreApplication. Returns false when a translation could not be loaded
// (the texts then stay in the source language, Russian).
KELVO_I18N_EXPORT bool install(Language language);
// The language installed last (Russian before any install()).
KELVO_I18N_EXPORT Language current();

// The object whose languageChanged() signal follows every install().
class KELVO_I18N_EXPORT LanguageSignal : public QObject {
  Q_OBJECT
 public:
  static LanguageSignal& instance();
 signals:
  void languageChanged();
};

// Runs `apply` now and again after every language change, as long as
// `owner` lives: apply sets the owner's texts with tr() from its state.
template <class Apply>
void retranslated(QObject* owner, Apply&& apply) {
  apply();
  QObject::connect(&LanguageSignal::instance(), &LanguageSignal::languageChanged, owner,
                   std::forward<Apply>(apply));
}

}  // namespace kelvo::i18n
