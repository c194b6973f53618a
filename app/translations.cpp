/*
 * Both functions turn a choice into a concrete language with i18n::resolve before installing it;
 * chooseLanguage stores the choice first.
 */
#include "translations.h"

#include "settings_store.h"

namespace kelvo::app {

i18n::Language installStoredLanguage() {
  const i18n::Language language = i18n::resolve(storedLanguageChoice());
  i18n::install(language);
  return language;
}

void chooseLanguage(i18n::LanguageChoice choice) {
  storeLanguageChoice(choice);
  i18n::install(i18n::resolve(choice));
}

}  // namespace kelvo::app
