// The pass phrase of message and file encryption.
#ifndef CLI_PASS_PHRASE_H
#define CLI_PASS_PHRASE_H

#include <cstddef>

#include "args.h"
#include "secret.h"

namespace kelvo::cli {

// The longest pass phrase the token layer takes, in bytes of UTF-8 (a
// Cyrillic letter is two): with the 36-byte session key blob it fills the
// 255 bytes of one command. A longer one is refused when it is read, before
// the token is asked to encrypt or decrypt anything.
inline constexpr std::size_t kMaxPassPhraseBytes = 219;

// Group mode takes no pass phrase (the group key stands for it), so nothing
// is asked. Otherwise the pass phrase may be empty; on encryption it is
// asked twice on a terminal, and an empty one is warned about (and must be
// confirmed on a terminal), as the application does. One longer than
// kMaxPassPhraseBytes is refused with a message that gives the limit.
bool ReadPassPhrase(SecretSource& secrets, const WorkMode& mode, bool encrypting, Secret* phrase);

}  // namespace kelvo::cli

#endif
