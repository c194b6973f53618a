// The administrative access code: 8 bytes that the token layer presents
// (VERIFY 0x73) before it creates a file on the token. It is the token
// issuer's value, so it comes from configuration, never from the code.
#ifndef LOGIC_ADMIN_CODE_H
#define LOGIC_ADMIN_CODE_H

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t kAdminCodeLength = 8;

// Fills `code` with the configured value; false when none is configured.
// Looked up in this order: a value set with SetAdminAccessCode; the
// environment variable KELVO_ADMIN_CODE (16 hexadecimal digits); the line
// "admin_code=<16 hex digits>" in the file named by KELVO_CONFIG, else in
// $XDG_CONFIG_HOME/kelvo/card_wire.conf (or ~/.config/kelvo/card_wire.conf),
// else in /etc/kelvo/card_wire.conf. The caller wipes `code` after use.
bool LoadAdminCode(uint8_t code[kAdminCodeLength]);

}  // namespace kelvo

#endif
