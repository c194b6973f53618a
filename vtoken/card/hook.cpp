#include "card/hook.h"

#include <cstring>

#include "card/crypto.h"

namespace kelvo::vtoken {
namespace {

Token* attached = nullptr;

void Exchange(const uint8_t* command, uint32_t command_length, uint8_t* response,
              uint32_t* response_length) {
  if (response_length == nullptr) {
    return;
  }
  const uint32_t capacity = *response_length;
  *response_length = 0;
  if (attached == nullptr || command == nullptr || response == nullptr) {
    return;
  }
  // The command may carry a secret: its copy is overwritten after use.
  Bytes copy(command, command + command_length);
  const Bytes answer = attached->Process(copy);
  card::Wipe(copy);
  // An answer that does not fit is lost like a garbled transmission.
  if (!answer.empty() && answer.size() <= capacity) {
    std::memcpy(response, answer.data(), answer.size());
    *response_length = static_cast<uint32_t>(answer.size());
  }
}

}  // namespace

CardTransmitHook AttachHook(Token* token) {
  attached = token;
  return &Exchange;
}

}  // namespace kelvo::vtoken
