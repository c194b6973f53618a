// The token layer against arbitrary token answers: the control bytes at the
// start of the input choose a sequence of operations and their arguments
// (connection and identity, messages, files in token and fast mode, groups,
// requests, invitations and acceptances, the notepad, duplication, secrets),
// and the rest of the input is replayed as the token's answers (see
// token_script.h). No answer may make the layer read or write outside its
// buffers or loop for ever, and whatever an operation reports as a success
// must be what it promises.
#include <cstddef>
#include <cstdint>

#include "card_wire/token_layer.h"
#include "token_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo::fuzz;
  if (size == 0) {
    return 0;
  }
  const std::size_t control_size = data[0] < size - 1 ? data[0] : size - 1;
  const std::uint8_t* control = data + 1;
  // A current reader record, then the answers of the input.
  ConnectWith(AcceptingHook());
  SetAnswers(control + control_size, size - 1 - control_size);
  OpenReaderContext(ReplayHook());
  RunScript(control, control_size, ReplayHook());
  return 0;
}
