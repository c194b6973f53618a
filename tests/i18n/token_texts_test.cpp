// The token layer's texts in the interface language: every text the token
// layer gives for any result code is in tokenText's table (a code added with
// a new text fails here until the table has it), the table holds no text the
// token layer no longer gives, and with English installed none of them comes
// back Cyrillic, while Russian gives each one back exactly.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

#include <cstdint>
#include <vector>

#include "card_wire/token_layer.h"
#include "token_texts.h"
#include "ui_language.h"

namespace {

using kelvo::i18n::Language;
using kelvo::i18n::tokenText;
using kelvo::i18n::tokenTexts;

// The text the token layer gives for `code` as the last error.
QString TextOf(uint32_t code) {
  SetError(code, nullptr);
  int32_t length = 0;
  EXPECT_EQ(GetError(nullptr, &length), 0u);
  std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  EXPECT_EQ(GetError(text.data(), &length), 0u) << code;
  return QString::fromUtf8(text.data());
}

// Every code the layer records: its own (reader layer, operations, far
// beyond) and the PC/SC codes passed through.
std::vector<uint32_t> Codes() {
  std::vector<uint32_t> codes;
  for (uint32_t code = 0; code < 4096; ++code) {
    codes.push_back(code);
  }
  for (uint32_t code = 0x80100000u; code < 0x80100100u; ++code) {
    codes.push_back(code);
  }
  codes.push_back(0xFFFFFFFFu);
  return codes;
}

const QRegularExpression kCyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));

TEST(TokenTexts, EveryTextOfEveryCodeIsInTheTableAndTheTableHasNoOther) {
  const QStringList table = tokenTexts();
  const QSet<QString> known(table.begin(), table.end());
  EXPECT_EQ(known.size(), table.size()) << "a text twice in the table";
  QSet<QString> given;
  for (const uint32_t code : Codes()) {
    const QString text = TextOf(code);
    given.insert(text);
    EXPECT_TRUE(known.contains(text)) << "code " << code << ": " << text.toStdString();
  }
  for (const QString& text : table) {
    EXPECT_TRUE(given.contains(text)) << "no code gives " << text.toStdString();
  }
}

TEST(TokenTexts, EnglishHasNoCyrillicAndRussianIsTheTokenLayersOwn) {
  ASSERT_TRUE(kelvo::i18n::install(Language::English));
  for (const uint32_t code : Codes()) {
    const QString english = tokenText(TextOf(code));
    EXPECT_FALSE(english.contains(kCyrillic)) << code << ": " << english.toStdString();
    EXPECT_FALSE(english.isEmpty()) << code;
  }
  EXPECT_EQ(tokenText(TextOf(107)), QStringLiteral("Error: Wrong password."));
  // A text the table does not have (composed elsewhere) comes back whole.
  const QString other = QStringLiteral("Ошибка вызова нативной функции GetError: boom.");
  EXPECT_EQ(tokenText(other), other);

  kelvo::i18n::install(Language::Russian);
  for (const QString& text : tokenTexts()) {
    EXPECT_EQ(tokenText(text), text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
