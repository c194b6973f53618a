// The real kelvo_cipher answers its command line: `--help` prints the usage
// and exits 0 with no display at all (before any window is made), and an
// unknown option prints the usage to stderr and exits 2.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace kelvo::host::test {
namespace {

// No display of any kind: a Qt application could not start here. Russian,
// whatever the machine's locale (C.UTF-8 reads as Russian).
const std::map<std::string, std::optional<std::string>> kNoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
    {"LC_ALL", "C.UTF-8"},     {"LANGUAGE", std::nullopt},
    // No stored interface language: the user's own settings stay out.
    {"XDG_CONFIG_HOME", "/nonexistent/kelvo-test-config"},
};

// The same in an English session.
const std::map<std::string, std::optional<std::string>> kEnglishNoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
    {"LC_ALL", std::nullopt},  {"LC_MESSAGES", std::nullopt},     {"LANGUAGE", std::nullopt},
    {"LANG", "en_US.UTF-8"},      {"XDG_CONFIG_HOME", "/nonexistent/kelvo-test-config"},
};

bool HasCyrillic(const std::string& utf8) {
  // Cyrillic letters (U+0400..U+04FF) are 0xD0..0xD3 and a continuation byte.
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead >= 0xD0 && lead <= 0xD3) {
      return true;
    }
  }
  return false;
}

constexpr char kUsageLine[] = "Использование: kelvo_cipher [--encrypt | --decrypt] [ФАЙЛ|ПАПКА...]\n";

TEST(CipherCommand, HelpPrintsTheUsageWithoutADisplay) {
  const ProgramRun run = RunProgram({KELVO_CIPHER_PATH, "--help"}, kNoDisplay);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with(kUsageLine)) << run.out;
  for (const char* option : {"\n  --encrypt ", "\n  --decrypt ", "\n  --help ", "\n  --version "}) {
    EXPECT_NE(run.out.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(run.err, "");
}

TEST(CipherCommand, AnUnknownOptionPrintsTheUsageToStderrAndExits2) {
  for (const char* option : {"--frobnicate", "-x"}) {
    const ProgramRun run = RunProgram({KELVO_CIPHER_PATH, "file.txt", option}, kNoDisplay);
    EXPECT_EQ(run.code, 2) << option;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kUsageLine), std::string::npos) << run.err;
  }
}

TEST(CipherCommand, AnEnglishSessionGetsTheUsageAndTheErrorsInEnglish) {
  const ProgramRun help = RunProgram({KELVO_CIPHER_PATH, "--help"}, kEnglishNoDisplay);
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_TRUE(
      help.out.starts_with("Usage: kelvo_cipher [--encrypt | --decrypt] [FILE|FOLDER...]\n"))
      << help.out;
  EXPECT_FALSE(HasCyrillic(help.out)) << help.out;
  for (const std::vector<std::string>& call :
       {std::vector<std::string>{KELVO_CIPHER_PATH, "--frobnicate"},
        std::vector<std::string>{KELVO_CIPHER_PATH, "--encrypt", "--decrypt", "a"},
        std::vector<std::string>{KELVO_CIPHER_PATH, "--encrypt"}}) {
    const ProgramRun wrong = RunProgram(call, kEnglishNoDisplay);
    EXPECT_EQ(wrong.code, 2) << call[1];
    EXPECT_FALSE(HasCyrillic(wrong.err)) << wrong.err;
    EXPECT_NE(wrong.err.find("Usage: kelvo_cipher"), std::string::npos) << wrong.err;
  }
}

// The language stored by the settings ("interfaceLanguage": 1 Russian, 2
// English) decides over the system's rule, as it does for the window.
TEST(CipherCommand, TheStoredLanguageDecidesTheHelpsLanguage) {
  const std::filesystem::path config = std::filesystem::path(::testing::TempDir()) /
                                       ("kelvo_help_language_" + std::to_string(::getpid()));
  std::filesystem::create_directories(config / "Kelvo");
  const auto runWith = [&config](int choice, const char* lang) {
    std::ofstream(config / "Kelvo" / "Kelvo Cipher.conf")
        << "[General]\ninterfaceLanguage=" << choice << "\n";
    auto environment = kEnglishNoDisplay;
    environment["LANG"] = lang;
    environment["XDG_CONFIG_HOME"] = config.string();
    return RunProgram({KELVO_CIPHER_PATH, "--help"}, environment);
  };
  const ProgramRun english = runWith(2, "ru_RU.UTF-8");
  EXPECT_EQ(english.code, 0) << english.err;
  EXPECT_TRUE(english.out.starts_with("Usage: kelvo_cipher ")) << english.out;
  const ProgramRun russian = runWith(1, "en_US.UTF-8");
  EXPECT_EQ(russian.code, 0) << russian.err;
  EXPECT_TRUE(russian.out.starts_with(kUsageLine)) << russian.out;
  const ProgramRun system = runWith(0, "en_US.UTF-8");
  EXPECT_TRUE(system.out.starts_with("Usage: kelvo_cipher ")) << system.out;
  std::filesystem::remove_all(config);
}

TEST(CipherCommand, VersionStillPrintsTheVersion) {
  const ProgramRun run = RunProgram({KELVO_CIPHER_PATH, "--version"}, kNoDisplay);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.out.starts_with("kelvo_cipher ")) << run.out;
}

// The window's first frame reads no image: the first image read of a
// process loads every image format plug-in, which is a good part of the
// start (the menu bar's overflow button asked for its icon as the bar was
// built). Qt names each plug-in folder it looks into when its plug-in
// messages are on.
TEST(CipherCommand, TheFirstFrameLoadsNoImageFormatPlugin) {
  std::string folder = (std::filesystem::temp_directory_path() / "kelvo_first_frame_XXXXXX").string();
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  std::filesystem::create_directories(folder + "/config");
  std::filesystem::create_directories(folder + "/runtime");
  std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all);
  const ProgramRun run = RunProgram(
      {KELVO_CIPHER_PATH},
      {{"QT_QPA_PLATFORM", "offscreen"},
       {"KELVO_EXIT_AFTER_FIRST_FRAME", "1"},
       {"XDG_CONFIG_HOME", folder + "/config"},
       {"XDG_RUNTIME_DIR", folder + "/runtime"},
       {"QT_LOGGING_RULES", "qt.core.plugin.factoryloader=true"}});
  std::filesystem::remove_all(folder);
  EXPECT_EQ(run.code, 0) << run.err;
  // The messages are there: the platform plug-in is looked for first.
  EXPECT_NE(run.err.find("plugins/platforms"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("imageformats"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace kelvo::host::test
