// The command line of one kelvo command: positional words and options.
#ifndef CLI_ARGS_H
#define CLI_ARGS_H

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace kelvo::cli {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;

struct Args {
  std::vector<std::string> words;               // positional words after the command
  std::map<std::string, std::string> options;   // "--name" -> value ("" for a flag)

  bool Has(const char* name) const { return options.count(name) != 0; }
  std::string Get(const char* name) const;
};

// Splits argv (after the command word). Options taking a value:
// --secrets-fd, --mode, --group; flags: --fast, --yes, --puk. False (and a
// message) on an unknown option or a missing value.
bool ParseArgs(int argc, char** argv, int first, Args* args);

// Checks that only the given options were used and that the number of words
// is within [min_words, max_words]; prints the usage message (translated)
// otherwise.
bool Expect(const Args& args, std::initializer_list<const char*> allowed, std::size_t min_words,
            std::size_t max_words, const QString& usage);

// Where the secrets come from: -1 (the terminal) or the --secrets-fd value.
// `stdin_taken` refuses descriptor 0 for commands that read text from
// standard input. False (message printed) on a bad value.
bool SecretsFd(const Args& args, bool stdin_taken, int* fd);

// The work mode of --mode (self 1, p2p 2, group 3; self by default) and the
// --group name, which group mode needs and the others refuse.
struct WorkMode {
  int32_t mode = 1;
  std::string group;
};
bool ParseWorkMode(const Args& args, WorkMode* mode);

}  // namespace kelvo::cli

#endif
