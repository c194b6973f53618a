// The interface language "as in the system", on a table of locale
// environments: each case runs this program again under exactly that
// environment, since Qt reads the system locale once per process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdio>
#include <cstring>

#include "ui_language.h"

namespace {

using kelvo::i18n::Language;
using kelvo::i18n::LanguageChoice;

const char* kPrintFlag = "--print-system-language";
QString self;

struct LocaleCase {
  const char* environment;  // "NAME=value" pairs, blank-separated
  const char* expected;     // "ru" or "en"
};

const LocaleCase kCases[] = {
    {"", "ru"},
    {"LANG=C", "ru"},
    {"LANG=POSIX", "ru"},
    {"LANG=C.UTF-8", "ru"},
    {"LANG=ru_RU.UTF-8", "ru"},
    {"LANG=ru_UA.UTF-8", "ru"},
    {"LANG=en_US.UTF-8", "en"},
    {"LANG=en_GB.UTF-8", "en"},
    {"LANG=de_DE.UTF-8", "en"},
    {"LANG=uk_UA.UTF-8", "en"},
    {"LANG=en_US.UTF-8 LC_MESSAGES=ru_RU.UTF-8", "ru"},
    {"LANG=ru_RU.UTF-8 LC_MESSAGES=en_US.UTF-8", "en"},
    {"LANG=ru_RU.UTF-8 LC_ALL=de_DE.UTF-8", "en"},
    {"LANG=en_US.UTF-8 LANGUAGE=ru", "ru"},
    {"LANG=ru_RU.UTF-8 LANGUAGE=en_GB:ru", "en"},
    {"LANG=de_DE.UTF-8 LANGUAGE=ru:en", "ru"},
    {"LC_ALL=C LANG=ru_RU.UTF-8", "ru"},
    {"LC_ALL=C LANG=en_US.UTF-8", "ru"},
};

QString languageUnder(const char* environment) {
  QProcessEnvironment env;
  for (const QString& pair : QString::fromLatin1(environment).split(u' ', Qt::SkipEmptyParts)) {
    const qsizetype equals = pair.indexOf(u'=');
    env.insert(pair.left(equals), pair.mid(equals + 1));
  }
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(self, {QString::fromLatin1(kPrintFlag)});
  if (!process.waitForFinished(30000) || process.exitCode() != 0) {
    return QStringLiteral("(failed)");
  }
  return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
}

TEST(UiLanguage, SystemRuleOnLocaleTable) {
  for (const LocaleCase& row : kCases) {
    EXPECT_EQ(languageUnder(row.environment).toStdString(), row.expected)
        << "environment: \"" << row.environment << '"';
  }
}

TEST(UiLanguage, ExplicitChoiceOverridesTheSystem) {
  EXPECT_EQ(kelvo::i18n::resolve(LanguageChoice::Russian), Language::Russian);
  EXPECT_EQ(kelvo::i18n::resolve(LanguageChoice::English), Language::English);
}

TEST(UiLanguage, FirstInterfaceLanguageDecides) {
  using kelvo::i18n::languageFor;
  EXPECT_EQ(languageFor({}), Language::Russian);
  EXPECT_EQ(languageFor({QStringLiteral("C")}), Language::Russian);
  EXPECT_EQ(languageFor({QStringLiteral("ru-RU"), QStringLiteral("en-US")}), Language::Russian);
  EXPECT_EQ(languageFor({QStringLiteral("en-US"), QStringLiteral("ru-RU")}), Language::English);
  EXPECT_EQ(languageFor({QStringLiteral("ru")}), Language::Russian);
  EXPECT_EQ(languageFor({QStringLiteral("fr-FR")}), Language::English);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], kPrintFlag) == 0) {
    const Language language = kelvo::i18n::resolve(LanguageChoice::System);
    std::printf("%s\n", language == Language::Russian ? "ru" : "en");
    return 0;
  }
  QCoreApplication application(argc, argv);
  self = QCoreApplication::applicationFilePath();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
