// The virtual token in-process: a transmit hook for the token layer
// (OpenReaderContext) that hands every command to one Token.
#ifndef VTOKEN_CARD_HOOK_H
#define VTOKEN_CARD_HOOK_H

#include "card_wire/token_layer.h"
#include "token.h"

namespace kelvo::vtoken {

// Makes `token` the token the hook talks to (process-wide; null detaches it)
// and returns the hook. Without a token, or once the token is removed, the
// hook answers nothing (a response length of 0).
CardTransmitHook AttachHook(Token* token);

}  // namespace kelvo::vtoken

#endif
