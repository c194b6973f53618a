// The standard method codec: method calls and their replies as envelopes of
// values in the standard message format, aligned from the envelope's start.
//
//   call           the method name (a string value), then the argument value
//   success reply  00, then the result value
//   error reply    01, the code (string), the message (string or null), the
//                  details (any value, null when there are none)
//   empty reply    the handler does not implement the method
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "channel/message_codec.h"
#include "channel/value.h"

namespace kelvo::channel {

struct MethodCall {
  std::string method;
  Value arguments;

  friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

struct MethodSuccess {
  Value result;

  friend bool operator==(const MethodSuccess&, const MethodSuccess&) = default;
};

struct MethodError {
  std::string code;
  std::optional<std::string> message;
  Value details;  // null when there are none

  friend bool operator==(const MethodError&, const MethodError&) = default;
};

struct MethodNotImplemented {
  friend bool operator==(const MethodNotImplemented&, const MethodNotImplemented&) = default;
};

using MethodReply = std::variant<MethodSuccess, MethodError, MethodNotImplemented>;

std::vector<std::uint8_t> EncodeMethodCall(const MethodCall& call);
Decoded<MethodCall> DecodeMethodCall(std::span<const std::uint8_t> envelope);

std::vector<std::uint8_t> EncodeSuccessReply(const Value& result);
std::vector<std::uint8_t> EncodeErrorReply(const MethodError& error);
// Not implemented is the empty reply.
std::vector<std::uint8_t> EncodeReply(const MethodReply& reply);

// A success, an error, or (for an empty envelope) not implemented. Anything
// else, such as an unknown first byte, a code that is not a string or bytes
// after the last field, is rejected.
Decoded<MethodReply> DecodeReply(std::span<const std::uint8_t> envelope);

}  // namespace kelvo::channel
