/*
 * Turns translated texts into UTF-8 lines on the C streams. Print() and Say() both go through
 * Put(), which writes what Fill() made of the text and its parts; only the stream differs.
 */
#include "texts.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "ui_language.h"

namespace kelvo::cli {

void InstallLanguage() {
  // Russian is the source of every text: only English needs translators
  // (Qt's own Russian texts, which install() would load too, the tool never
  // shows).
  const kelvo::i18n::Language language = kelvo::i18n::resolve(kelvo::i18n::LanguageChoice::System);
  if (language == kelvo::i18n::Language::English) {
    kelvo::i18n::install(language);
  }
}

std::string Fill(const QString& text, std::initializer_list<std::string_view> parts) {
  const QByteArray utf8 = text.toUtf8();
  const std::vector<std::string_view> given(parts);
  std::string filled;
  filled.reserve(static_cast<std::size_t>(utf8.size()));
  // Scanning bytes is enough: in UTF-8 the byte of '%' or of a digit is never part of a longer
  // character.
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '%' && i + 1 < utf8.size() && utf8[i + 1] >= '1' && utf8[i + 1] <= '9') {
      const auto index = static_cast<std::size_t>(utf8[i + 1] - '1');
      // A placeholder without a part stays as written. With the parts "a%2" and "b", "%1-%2"
      // becomes "a%2-b": appended parts are not scanned again.
      if (index < given.size()) {
        filled.append(given[index]);
        ++i;
        continue;
      }
    }
    filled += c;
  }
  return filled;
}

void Put(std::FILE* stream, const QString& text, std::initializer_list<std::string_view> parts) {
  const std::string filled = Fill(text, parts);
  // Written by length, so a zero byte inside a part does not cut the text short.
  std::fwrite(filled.data(), 1, filled.size(), stream);
}

void Print(const QString& text, std::initializer_list<std::string_view> parts) {
  Put(stdout, text, parts);
  std::fputc('\n', stdout);
}

void Say(const QString& text, std::initializer_list<std::string_view> parts) {
  Put(stderr, text, parts);
  std::fputc('\n', stderr);
}

std::string Reason() {
  return std::strerror(errno);
}

}  // namespace kelvo::cli
