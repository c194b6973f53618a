#include "channel/method_codec.h"

namespace kelvo::channel {
namespace {

constexpr std::uint8_t kSuccessEnvelope = 0x00;
constexpr std::uint8_t kErrorEnvelope = 0x01;

// The envelope must end exactly after its last field.
template <typename T>
Decoded<T> finish(const ValueReader& reader, T decoded) {
  if (!reader.at_end()) {
    return DecodeError::kTrailingBytes;
  }
  return decoded;
}

Decoded<MethodReply> decode_error_envelope(ValueReader& reader) {
  Decoded<Value> code = reader.next();
  if (!code) {
    return code.error;
  }
  Decoded<Value> message = reader.next();
  if (!message) {
    return message.error;
  }
  Decoded<Value> details = reader.next();
  if (!details) {
    return details.error;
  }
  const std::string* code_text = code.value->as_string();
  const std::string* message_text = message.value->as_string();
  if (code_text == nullptr || (message_text == nullptr && !message.value->is_null())) {
    return DecodeError::kBadEnvelope;
  }
  MethodError error{*code_text, std::nullopt, std::move(*details.value)};
  if (message_text != nullptr) {
    error.message = *message_text;
  }
  return finish<MethodReply>(reader, std::move(error));
}

}  // namespace

std::vector<std::uint8_t> encode_method_call(const MethodCall& call) {
  const Value name(call.method);
  std::vector<std::uint8_t> out;
  out.reserve(encoded_end(call.arguments, encoded_end(name, 0)));
  append_value(out, name);
  append_value(out, call.arguments);
  return out;
}

Decoded<MethodCall> decode_method_call(std::span<const std::uint8_t> envelope) {
  ValueReader reader(envelope);
  Decoded<Value> method = reader.next();
  if (!method) {
    return method.error;
  }
  const std::string* name = method.value->as_string();
  if (name == nullptr) {
    return DecodeError::kBadEnvelope;
  }
  Decoded<Value> arguments = reader.next();
  if (!arguments) {
    return arguments.error;
  }
  return finish(reader, MethodCall{*name, std::move(*arguments.value)});
}

std::vector<std::uint8_t> encode_success_reply(const Value& result) {
  std::vector<std::uint8_t> out;
  out.reserve(encoded_end(result, 1));
  out.push_back(kSuccessEnvelope);
  append_value(out, result);
  return out;
}

std::vector<std::uint8_t> encode_error_reply(const MethodError& error) {
  const Value code(error.code);
  const Value message = error.message ? Value(*error.message) : Value();
  std::vector<std::uint8_t> out;
  out.reserve(encoded_end(error.details, encoded_end(message, encoded_end(code, 1))));
  out.push_back(kErrorEnvelope);
  append_value(out, code);
  append_value(out, message);
  append_value(out, error.details);
  return out;
}

std::vector<std::uint8_t> encode_reply(const MethodReply& reply) {
  if (const auto* success = std::get_if<MethodSuccess>(&reply)) {
    return encode_success_reply(success->result);
  }
  if (const auto* error = std::get_if<MethodError>(&reply)) {
    return encode_error_reply(*error);
  }
  return {};
}

Decoded<MethodReply> decode_reply(std::span<const std::uint8_t> envelope) {
  if (envelope.empty()) {
    return MethodReply(MethodNotImplemented{});
  }
  ValueReader reader(envelope);
  switch (*reader.next_byte()) {
    case kSuccessEnvelope: {
      Decoded<Value> result = reader.next();
      if (!result) {
        return result.error;
      }
      return finish<MethodReply>(reader, MethodSuccess{std::move(*result.value)});
    }
    case kErrorEnvelope:
      return decode_error_envelope(reader);
    default:
      return DecodeError::kBadEnvelope;
  }
}

}  // namespace kelvo::channel
