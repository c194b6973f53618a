// The interface language the user chose, applied: the texts of the window,
// of every open dialog and Qt's own (standard buttons, the file dialog)
// follow it at once.
#pragma once

#include "ui_language.h"

namespace kelvo::app {

// Installs the language of the stored choice (as in the system when none
// was made); the host calls it before any widget is built. Returns the
// language installed.
i18n::Language installStoredLanguage();

// Stores `choice` and installs its language at once.
void chooseLanguage(i18n::LanguageChoice choice);

}  // namespace kelvo::app
