// The tool's texts: written in Russian inside Kelvo::tr() (or
// QT_TRANSLATE_NOOP("Kelvo", ...) in tables), shown in the language the
// system's rule gives (i18n/ui_language.h), as UTF-8 on the C streams.
//
// Only texts go through QString here, never a secret: PINs, PUKs, passwords
// and pass phrases stay in their Secret buffers (secret.h).
#ifndef CLI_TEXTS_H
#define CLI_TEXTS_H

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvo::cli {

// The translation context of every text of the tool. The class bears the
// context's own name, so that lupdate files a Kelvo::tr() text under it
// wherever it finds the call.
class Kelvo {
  Q_DECLARE_TR_FUNCTIONS(Kelvo)
};

// Installs the language of the system's rule. Needs the QCoreApplication.
void InstallLanguage();

// `text` (translated) as UTF-8, each %1..%9 in it replaced by that part
// exactly as given: a file or group name goes out byte for byte, even when
// it is no UTF-8, and a part's own "%2" is never replaced in turn.
std::string Fill(const QString& text, std::initializer_list<std::string_view> parts = {});

// Fill, then a line break, on standard error.
void Say(const QString& text, std::initializer_list<std::string_view> parts = {});

// Fill, then a line break, on standard output.
void Print(const QString& text, std::initializer_list<std::string_view> parts = {});

// Fill, without a line break, on `stream`.
void Put(std::FILE* stream, const QString& text,
         std::initializer_list<std::string_view> parts = {});

// The system's reason for the last failure (strerror of errno). Taken into a
// variable before the message's text is translated, which may change errno.
std::string Reason();

}  // namespace kelvo::cli

#endif
