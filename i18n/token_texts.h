// The token layer's texts in the interface language. The token layer keeps
// its Russian texts (GetError gives the text of the last recorded error);
// the application and the tool hand that text to tokenText, which gives it
// in the installed language.
#pragma once

#include <QString>
#include <QStringList>

#include "ui_language.h"

namespace kelvo::i18n {

// The translation context of the token layer's texts.
inline constexpr char kTokenTextContext[] = "TokenTexts";

// `russian`, a text the token layer gave, in the installed language. Every
// text the token layer has is a whole, fixed text of the table; a text that
// is not one of them (one composed elsewhere, with parts of its own) comes
// back as it is, never half translated.
KELVO_I18N_EXPORT QString tokenText(const QString& russian);

// Every Russian text of the table, in its order.
KELVO_I18N_EXPORT QStringList tokenTexts();

}  // namespace kelvo::i18n
