// The current context of the token layer: the connected token, the second
// token used for duplication, and the last recorded error.
#ifndef LOGIC_CONTEXT_H
#define LOGIC_CONTEXT_H

#include <cstdint>

#include "card_wire/token_layer.h"

struct CurrentContext {
  ReaderStruct* reader;         // current reader record
  ReaderStruct* second_reader;  // second token, for token-to-token copying
  uint32_t error_code;          // last error recorded by SetError / ClearError
};

extern "C" {
extern CurrentContext cur_context;
// Raw reader-layer result of the last group request, invitation or acceptance.
extern uint32_t last_error;
}

#endif
