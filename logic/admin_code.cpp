/*
 * Finds the 8-byte administrative code: first a value kept in this process by SetAdminAccessCode,
 * then the environment, then configuration files. Environment and file text both pass through
 * ParseCode, which fills the caller's buffer only when the whole text is valid. The kept value and
 * its flag are plain statics without a lock, so setting must not overlap loading.
 */
#include "admin_code.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_wire/token_layer.h"
#include "result_codes.h"
#include "secure_wipe.h"

namespace kelvo {
namespace {

uint8_t configured_code[kAdminCodeLength];
bool code_configured = false;

bool ParseCode(const char* text, uint8_t code[kAdminCodeLength]) {
  // Parsing into a scratch copy leaves `code` untouched when the text is bad.
  uint8_t parsed[kAdminCodeLength];
  const bool ok = text != nullptr && std::strlen(text) == 2 * kAdminCodeLength &&
                  Hex2Data(parsed, text, kAdminCodeLength) == kAdminCodeLength;
  if (ok) {
    std::memcpy(code, parsed, kAdminCodeLength);
  }
  SecureWipe(parsed, sizeof parsed);
  return ok;
}

// Reads "admin_code=<hex>" from a configuration file; other lines and
// comments (#) are ignored.
bool ReadConfigFile(const std::string& path, uint8_t code[kAdminCodeLength]) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) {
    return false;
  }
  static constexpr char kKey[] = "admin_code=";
  char line[256];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, file) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    const char* p = line;
    while (*p == ' ' || *p == '\t') {
      ++p;
    }
    if (std::strncmp(p, kKey, sizeof kKey - 1) == 0) {
      // A value that fails to parse does not end the search; a later valid line still counts.
      found = ParseCode(p + sizeof kKey - 1, code);
    }
  }
  SecureWipe(line, sizeof line);
  std::fclose(file);
  return found;
}

std::string UserConfigPath() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] != '\0') {
    return std::string(xdg) + "/kelvo/card_wire.conf";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::string(home) + "/.config/kelvo/card_wire.conf";
  }
  return {};
}

}  // namespace

bool LoadAdminCode(uint8_t code[kAdminCodeLength]) {
  if (code_configured) {
    std::memcpy(code, configured_code, kAdminCodeLength);
    return true;
  }
  if (ParseCode(std::getenv("KELVO_ADMIN_CODE"), code)) {
    return true;
  }
  if (const char* path = std::getenv("KELVO_CONFIG"); path != nullptr && path[0] != '\0') {
    // A file named by KELVO_CONFIG is final: without a valid code in it, the user and system files
    // are not tried.
    return ReadConfigFile(path, code);
  }
  const std::string user = UserConfigPath();
  return (!user.empty() && ReadConfigFile(user, code)) ||
         ReadConfigFile("/etc/kelvo/card_wire.conf", code);
}

}  // namespace kelvo

extern "C" uint32_t SetAdminAccessCode(const uint8_t* code, uint32_t length) {
  using namespace kelvo;
  // Null clears the kept value whatever `length` says, so later loads use the environment and
  // files again.
  if (code == nullptr) {
    SecureWipe(configured_code, sizeof configured_code);
    code_configured = false;
    return kOk;
  }
  if (length != kAdminCodeLength) {
    return kInvalidArgument;
  }
  std::memcpy(configured_code, code, kAdminCodeLength);
  code_configured = true;
  return kOk;
}
