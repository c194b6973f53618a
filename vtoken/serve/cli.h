// Command-line helpers of kelvo_vtoken.
#ifndef VTOKEN_SERVE_CLI_H
#define VTOKEN_SERVE_CLI_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvo::vtoken::serve {

// Exit codes of kelvo_vtoken.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the token could not be made or served
inline constexpr int kExitUsage = 2;    // bad command line

struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // option name without "--" -> value
  std::map<std::string, int> value_index;     // option name -> argv index of its value
};

// Parses "--name value", "--name=value" and positional arguments. Every
// option in `with_value` takes a value, every one in `flags` takes none
// (its value is "1"). A repeated or unknown option is an error.
bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& with_value,
               const std::vector<std::string>& flags, ParsedArgs* parsed, std::string* error);

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* value);
// Hexadecimal digits only (no blanks), exactly `bytes` bytes.
bool ParseHexBytes(const std::string& text, size_t bytes, std::vector<uint8_t>* out);

// Overwrites memory that held a secret; the stores are not optimised away.
void WipeMemory(void* data, size_t length);
void WipeString(std::string* text);
void WipeBytes(std::vector<uint8_t>* bytes);

}  // namespace kelvo::vtoken::serve

#endif
