// The pass phrase of message and file encryption.
#ifndef CLI_PASS_PHRASE_H
#define CLI_PASS_PHRASE_H

#include "args.h"
#include "secret.h"

namespace kelvo::cli {

// Group mode takes no pass phrase (the group key stands for it), so nothing
// is asked. Otherwise the pass phrase may be empty; on encryption it is
// asked twice on a terminal, and an empty one is warned about (and must be
// confirmed on a terminal), as the application does.
bool ReadPassPhrase(SecretSource& secrets, const WorkMode& mode, bool encrypting, Secret* phrase);

}  // namespace kelvo::cli

#endif
