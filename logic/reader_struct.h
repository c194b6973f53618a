// The reader record and the reader layer's process-wide state.
#ifndef LOGIC_READER_STRUCT_H
#define LOGIC_READER_STRUCT_H

#include <PCSC/winscard.h>

#include <cstdint>

#include "card_wire/token_layer.h"

struct ReaderStruct {
  char* name;                        // PC/SC reader name; null on the hook route
  SCARDHANDLE card;                  // 0 = not connected
  uint32_t active_protocol;          // 1 = T=0, 2 = T=1
  const SCARD_IO_REQUEST* send_pci;  // protocol control information for transmit
  uint16_t last_sw;                  // SW1 high, SW2 low, of the last answer
  uint32_t last_result;              // raw result of the last PC/SC call (or hook status)
  uint32_t share_mode;               // SCARD_SHARE_SHARED (2) or SCARD_SHARE_EXCLUSIVE (1)
};

namespace kelvo {
// Disconnects the record (leaving the card as it is) and frees it.
void ReleaseReaderStruct(ReaderStruct* reader);
}  // namespace kelvo

extern "C" {
// PC/SC context; 0 = none.
extern SCARDCONTEXT hSC;
// Transmit hook; while set, no PC/SC call is made at all.
extern CardTransmitHook callbackFunc;
}

#endif
