/*
 * Turns command-line text into values and erases memory that held secrets. ParseArgs sorts
 * arguments into positionals and options; ParseUnsigned and ParseHexBytes then convert single
 * option texts, and both leave the output untouched when they fail. The wipe helpers go through
 * WipeMemory, which ParseHexBytes also relies on to clear a half-decoded result.
 */
#include "cli.h"

#include <algorithm>
#include <cstring>

namespace kelvo::vtoken::serve {

bool ParseArgs(int argc, char** argv, int first, const std::vector<std::string>& with_value,
               const std::vector<std::string>& flags, ParsedArgs* parsed, std::string* error) {
  const auto known = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  bool options_done = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" or "-x" counts as positional, since only a leading "--" makes an option.
    if (options_done || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    int value_index = i;
    bool inline_value = false;
    // "--name=" yields an empty value and does not consume the next argument; "--a=b=c" splits at
    // the first '=' only.
    if (const size_t equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      inline_value = true;
    }
    if (parsed->values.count(name) != 0) {
      *error = "--" + name + " given twice";
      return false;
    }
    if (known(flags, name)) {
      if (inline_value) {
        *error = "--" + name + " takes no value";
        return false;
      }
      value = "1";
    } else if (known(with_value, name)) {
      if (!inline_value) {
        if (i + 1 >= argc) {
          *error = "--" + name + " needs a value";
          return false;
        }
        // The next argument is taken even if it starts with "--".
        value = argv[++i];
        value_index = i;
      }
    } else {
      *error = "unknown option --" + name;
      return false;
    }
    // Entries stored before an error stay in `parsed`, and RunInit uses them to find secrets to
    // overwrite.
    parsed->values[name] = value;
    parsed->value_index[name] = value_index;
  }
  return true;
}

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* value) {
  // 20 digits is the length of the largest uint64_t.
  if (text.empty() || text.size() > 20)
    return false;
  uint64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so nothing overflows. With max 65535 and result 6553, digit 5
    // passes (65530 / 10 = 6553) but digit 6 fails (65529 / 10 = 6552).
    if (result > (max - digit) / 10)
      return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ParseHexBytes(const std::string& text, size_t bytes, std::vector<uint8_t>* out) {
  if (text.size() != bytes * 2)
    return false;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> result(bytes);
  for (size_t i = 0; i < bytes; ++i) {
    const int high = nibble(text[2 * i]);
    const int low = nibble(text[2 * i + 1]);
    if (high < 0 || low < 0) {
      WipeBytes(&result);
      return false;
    }
    result[i] = static_cast<uint8_t>(high << 4 | low);
  }
  *out = std::move(result);
  return true;
}

void WipeMemory(void* data, size_t length) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
  for (size_t i = 0; i < length; ++i)
    bytes[i] = 0;
  // Tells the compiler that the memory may be read here, which forces the stores out first.
  asm volatile("" : : "r"(data) : "memory");
}

void WipeString(std::string* text) {
  // Must precede clear(), after which size() is 0 and nothing would be overwritten.
  WipeMemory(text->data(), text->size());
  text->clear();
}

void WipeBytes(std::vector<uint8_t>* bytes) {
  WipeMemory(bytes->data(), bytes->size());
  bytes->clear();
}

}  // namespace kelvo::vtoken::serve
