// The desktop host's command line: `kelvo_cipher [--encrypt | --decrypt]
// [FILE|FOLDER...]`, plus `--help` and `--version`. Parsed before the Qt
// application exists (the help needs no display), with the standard library
// only; the usage and the errors are texts in the installed language (Qt's
// translations, which need a QCoreApplication only to be installed).
#pragma once

#include <string>
#include <vector>

namespace kelvo::host {

// Which way the files given go: by their name (a ".crypt" file is
// decrypted, anything else encrypted) or all one way.
enum class FileDirection { ByName, Encrypt, Decrypt };

struct CommandLine {
  enum class Action {
    Run,      // open the window (or hand the files to the running one)
    Help,     // print the usage to stdout, exit 0
    Version,  // print the version, exit 0
    Invalid,  // print ErrorText and the usage to stderr, exit 2
  };
  // Why the line is Invalid (ErrorText says it).
  enum class Problem { None, BothDirections, UnknownOption, DirectionWithoutFiles };
  Action action = Action::Run;
  FileDirection direction = FileDirection::ByName;
  // The files and folders given, made absolute against the current folder
  // (a running window elsewhere takes them as they are).
  std::vector<std::string> paths;
  Problem problem = Problem::None;
  std::string option;  // the unknown option
};

// The usage text `--help` prints, in the installed language (UTF-8).
std::string Usage();

// Why `line` is Invalid, in the installed language (UTF-8); empty when it is
// not.
std::string ErrorText(const CommandLine& line);

// Reads argv[1..argc). "--" ends the options: what follows is a path even
// when it starts with "-".
CommandLine ParseCommandLine(int argc, const char* const* argv);

// The exit codes.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 2;

}  // namespace kelvo::host
