// kelvo_cipher's command line as read before the window exists.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"

namespace kelvo::host {
namespace {

// Builds an argv as main would get it, with the program's name first, and hands it to
// ParseCommandLine; both tables of cases below go through it. The array has no null pointer at its
// end, so the parser must go by the count. The words are gone once this returns, so the result
// must hold its own copies of the paths.
CommandLine parse(std::vector<std::string> words) {
  words.insert(words.begin(), "kelvo_cipher");
  std::vector<const char*> argv;
  // By reference, because c_str() of a copy would dangle after each turn of the loop.
  for (const std::string& word : words) {
    argv.push_back(word.c_str());
  }
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// Gives the expected form of a relative path: joined to the current directory, with "." steps
// removed, so dir/./b ends in dir/b.
std::string absolute(const std::string& path) {
  return (std::filesystem::current_path() / path).lexically_normal().string();
}

TEST(CommandLine, ReadsTheDirectionAndThePathsMadeAbsolute) {
  struct Case {
    std::vector<std::string> words;
    FileDirection direction;
    std::vector<std::string> paths;
  };
  // Options may stand before or after the files, and the same direction may be given twice. No
  // words at all is still a valid run, with no paths.
  const std::vector<Case> cases = {
      {{}, FileDirection::ByName, {}},
      {{"a.txt"}, FileDirection::ByName, {absolute("a.txt")}},
      {{"--encrypt", "a.txt", "dir/./b"}, FileDirection::Encrypt,
       {absolute("a.txt"), absolute("dir/b")}},
      {{"x.crypt", "--decrypt"}, FileDirection::Decrypt, {absolute("x.crypt")}},
      {{"--encrypt", "--encrypt", "/tmp/a"}, FileDirection::Encrypt, {"/tmp/a"}},
      // After "--" a name that looks like an option is a file.
      {{"--", "--help", "-x"}, FileDirection::ByName, {absolute("--help"), absolute("-x")}},
      {{"-"}, FileDirection::ByName, {absolute("-")}},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(line.action, CommandLine::Action::Run) << ErrorText(line);
    EXPECT_EQ(line.direction, c.direction);
    EXPECT_EQ(line.paths, c.paths);
  }
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
  struct Case {
    std::vector<std::string> words;
    CommandLine::Action action;
  };
  // Help wins even after a file name. A direction is refused with a value, with its opposite, or
  // with no file to apply it to.
  const std::vector<Case> cases = {
      {{"--help"}, CommandLine::Action::Help},
      {{"-h"}, CommandLine::Action::Help},
      {{"a.txt", "--help"}, CommandLine::Action::Help},
      {{"--version"}, CommandLine::Action::Version},
      {{"--frobnicate"}, CommandLine::Action::Invalid},
      {{"-platform", "xcb"}, CommandLine::Action::Invalid},
      {{"a.txt", "--encrypt=yes"}, CommandLine::Action::Invalid},
      {{"--encrypt", "--decrypt", "a"}, CommandLine::Action::Invalid},
      {{"--encrypt"}, CommandLine::Action::Invalid},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.words);
    SCOPED_TRACE(testing::PrintToString(c.words));
    EXPECT_EQ(line.action, c.action);
    // Checks both ways: a refused line must have an error text, and an accepted one must have
    // none.
    EXPECT_EQ(ErrorText(line).empty(), c.action != CommandLine::Action::Invalid) << ErrorText(line);
  }
  // The message must also name the word that was refused.
  EXPECT_NE(ErrorText(parse({"--frobnicate"})).find("--frobnicate"), std::string::npos);
}

}  // namespace
}  // namespace kelvo::host
