/*
 * Frames method calls and replies as runs of codec values sharing one buffer. A call is its name
 * followed by its arguments; a reply is an envelope byte followed by a result or by an error's
 * code, message and details, and zero bytes mean not implemented. Encoders compute the end
 * position first, then append in that order. Decoders pull the fields back through one
 * ValueReader, whose position carries over from field to field.
 */
#include "channel/method_codec.h"

namespace kelvo::channel {
namespace {

constexpr std::uint8_t kSuccessEnvelope = 0x00;
constexpr std::uint8_t kErrorEnvelope = 0x01;

// The envelope must end exactly after its last field.
template <typename T>
Decoded<T> Finish(const ValueReader& reader, T decoded) {
  if (!reader.AtEnd()) {
    return DecodeError::kTrailingBytes;
  }
  return decoded;
}

Decoded<MethodReply> DecodeErrorEnvelope(ValueReader& reader) {
  Decoded<Value> code = reader.Next();
  if (!code) {
    return code.error;
  }
  Decoded<Value> message = reader.Next();
  if (!message) {
    return message.error;
  }
  Decoded<Value> details = reader.Next();
  if (!details) {
    return details.error;
  }
  const std::string* code_text = code.value->as_string();
  const std::string* message_text = message.value->as_string();
  // The code must be text, but the message may be null, which is how EncodeErrorReply writes an
  // absent one. Details may be any value.
  if (code_text == nullptr || (message_text == nullptr && !message.value->is_null())) {
    return DecodeError::kBadEnvelope;
  }
  MethodError error{*code_text, std::nullopt, std::move(*details.value)};
  if (message_text != nullptr) {
    error.message = *message_text;
  }
  return Finish<MethodReply>(reader, std::move(error));
}

}  // namespace

std::vector<std::uint8_t> EncodeMethodCall(const MethodCall& call) {
  const Value name(call.method);
  std::vector<std::uint8_t> out;
  // Padding counts from the start of the envelope, so the arguments are sized from where the name
  // ends. The name "go" ends at 4; a double then has its tag at 4, padding up to 8, and ends at
  // 16.
  out.reserve(EncodedEnd(call.arguments, EncodedEnd(name, 0)));
  AppendValue(out, name);
  AppendValue(out, call.arguments);
  return out;
}

Decoded<MethodCall> DecodeMethodCall(std::span<const std::uint8_t> envelope) {
  ValueReader reader(envelope);
  Decoded<Value> method = reader.Next();
  if (!method) {
    return method.error;
  }
  const std::string* name = method.value->as_string();
  if (name == nullptr) {
    return DecodeError::kBadEnvelope;
  }
  Decoded<Value> arguments = reader.Next();
  if (!arguments) {
    return arguments.error;
  }
  return Finish(reader, MethodCall{*name, std::move(*arguments.value)});
}

std::vector<std::uint8_t> EncodeSuccessReply(const Value& result) {
  std::vector<std::uint8_t> out;
  out.reserve(EncodedEnd(result, 1));
  // Goes in before the value, because AppendValue aligns by the buffer's current size.
  out.push_back(kSuccessEnvelope);
  AppendValue(out, result);
  return out;
}

std::vector<std::uint8_t> EncodeErrorReply(const MethodError& error) {
  const Value code(error.code);
  const Value message = error.message ? Value(*error.message) : Value();
  std::vector<std::uint8_t> out;
  out.reserve(EncodedEnd(error.details, EncodedEnd(message, EncodedEnd(code, 1))));
  out.push_back(kErrorEnvelope);
  AppendValue(out, code);
  AppendValue(out, message);
  AppendValue(out, error.details);
  return out;
}

std::vector<std::uint8_t> EncodeReply(const MethodReply& reply) {
  if (const auto* success = std::get_if<MethodSuccess>(&reply)) {
    return EncodeSuccessReply(success->result);
  }
  if (const auto* error = std::get_if<MethodError>(&reply)) {
    return EncodeErrorReply(*error);
  }
  return {};
}

Decoded<MethodReply> DecodeReply(std::span<const std::uint8_t> envelope) {
  if (envelope.empty()) {
    return MethodReply(MethodNotImplemented{});
  }
  ValueReader reader(envelope);
  // The empty case has returned above, so a byte is there to dereference.
  switch (*reader.NextByte()) {
    case kSuccessEnvelope: {
      Decoded<Value> result = reader.Next();
      if (!result) {
        return result.error;
      }
      return Finish<MethodReply>(reader, MethodSuccess{std::move(*result.value)});
    }
    case kErrorEnvelope:
      return DecodeErrorEnvelope(reader);
    default:
      return DecodeError::kBadEnvelope;
  }
}

}  // namespace kelvo::channel
