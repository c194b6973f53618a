// The secrets and administrative code of the virtual token that the fuzz
// targets and their seed generator provision. The recorded seeds hold
// commands made with these values (VERIFY of the PIN and PUK, files created
// under the code), which only pass against a token that has them, so every
// target and the generator take them from here.
#pragma once

#include <cstdint>
#include <iterator>

namespace kelvo::fuzz {

inline constexpr char kFuzzPin[] = "1234";
inline constexpr char kFuzzPuk[] = "87654321";
inline constexpr char kFuzzWipePassword[] = "wipe-it";
inline constexpr char kFuzzNotepadPassword[] = "notes!";
inline constexpr std::uint8_t kFuzzAdminCode[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};

// Gives a virtual token's provisioning options (kelvo::vtoken::
// ProvisionOptions) the values above and a fixed serial number.
template <typename Options>
void SetFuzzTokenIdentity(Options& options) {
  options.serial = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD};
  options.pin = kFuzzPin;
  options.puk = kFuzzPuk;
  options.wipe_password = kFuzzWipePassword;
  options.notepad_password = kFuzzNotepadPassword;
  options.admin_code.assign(std::begin(kFuzzAdminCode), std::end(kFuzzAdminCode));
}

}  // namespace kelvo::fuzz
