#include "channel/method_channel.h"

#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "channel/wipe.h"

namespace kelvo::channel {
namespace {

// Answers one call through the messenger's reply callable.
class MessengerResult final : public MethodResult {
 public:
  explicit MessengerResult(BinaryMessenger::Reply reply) : reply_(std::move(reply)) {}

  MessengerResult(const MessengerResult&) = delete;
  MessengerResult& operator=(const MessengerResult&) = delete;

  // The caller must never be left waiting: a result dropped without an
  // answer (including when a handler throws) still replies.
  ~MessengerResult() override {
    if (!answered()) {
      Error(std::string(kNoReplyCode), "the handler finished without answering");
    }
  }

 protected:
  void Deliver(MethodReply reply) override {
    Message encoded = EncodeReply(reply);
    // Release the reply's value before handing over, so a large result is
    // not held twice while the messenger moves the encoded bytes on; its
    // texts (a decrypted message) are overwritten first.
    if (auto* success = std::get_if<MethodSuccess>(&reply)) {
      WipeTexts(success->result);
    }
    reply = MethodNotImplemented{};
    reply_(std::move(encoded));
  }

 private:
  BinaryMessenger::Reply reply_;
};

MethodReply ReplyOrDecodeError(const Message& bytes) {
  Decoded<MethodReply> decoded = DecodeReply(bytes);
  if (!decoded) {
    return MethodError{std::string(kDecodeErrorCode),
                       "the reply is not a method reply: " + std::string(Describe(decoded.error)),
                       Value()};
  }
  return std::move(*decoded.value);
}

}  // namespace

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::InvokeMethod(std::string method, Value arguments, ReplyHandler on_reply) const {
  Message call;
  {
    MethodCall decoded_call{std::move(method), std::move(arguments)};
    call = EncodeMethodCall(decoded_call);
    // The arguments' texts (PINs, pass phrases) now live only in `call`.
    WipeTexts(decoded_call.arguments);
  }
  messenger_->Send(name_, std::move(call), [on_reply = std::move(on_reply)](Message reply) {
    // Nothing may throw into the caller's event loop: a reply too large to
    // decode becomes an error the caller sees.
    MethodReply decoded;
    try {
      decoded = ReplyOrDecodeError(reply);
    } catch (const std::bad_alloc&) {
      decoded = MethodError{std::string(kOutOfMemoryCode),
                            std::string("no memory to decode the reply"), Value()};
    }
    // The encoded reply is no longer needed while the receiver works.
    WipeMessage(reply);
    if (on_reply) {
      on_reply(std::move(decoded));
    }
  });
}

void MethodChannel::SetMethodCallHandler(MethodHandler handler) const {
  if (!handler) {
    messenger_->SetHandler(name_, nullptr);
    return;
  }
  messenger_->SetHandler(
      name_, [handler = std::move(handler)](Message message, BinaryMessenger::Reply reply) {
        Decoded<MethodCall> call = DecodeMethodCall(message);
        WipeMessage(message);
        if (!call) {
          reply(EncodeErrorReply(MethodError{
              std::string(kMalformedCallCode),
              "the call is not a method call: " + std::string(Describe(call.error)), Value()}));
          return;
        }
        // A handler reads its arguments before it returns; their texts are
        // overwritten then, whenever it answers and even if it throws.
        struct TextsWiped {
          Value& arguments;
          ~TextsWiped() { WipeTexts(arguments); }
        } wiped{call.value->arguments};
        handler(*call.value, std::make_unique<MessengerResult>(std::move(reply)));
      });
}

}  // namespace kelvo::channel
