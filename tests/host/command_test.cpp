// The real kelvo_cipher answers its command line: `--help` prints the usage
// and exits 0 with no display at all (before any window is made), and an
// unknown option prints the usage to stderr and exits 2.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

namespace kelvo::host::test {
namespace {

// No display of any kind: a Qt application could not start here.
const std::map<std::string, std::optional<std::string>> kNoDisplay = {
    {"DISPLAY", std::nullopt},
    {"WAYLAND_DISPLAY", std::nullopt},
    {"QT_QPA_PLATFORM", std::nullopt},
};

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

TEST(CipherCommand, VersionStillPrintsTheVersion) {
  const ProgramRun run = RunProgram({KELVO_CIPHER_PATH, "--version"}, kNoDisplay);
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.out.starts_with("kelvo_cipher ")) << run.out;
}

}  // namespace
}  // namespace kelvo::host::test
