// The answer to one method call, given exactly once.
#ifndef CHANNEL_METHOD_RESULT_H
#define CHANNEL_METHOD_RESULT_H

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/method_codec.h"
#include "channel/value.h"

namespace kelvo::channel {

// The error code of an answer that could not be built or read for lack of
// memory (a reply too large to encode or decode, buffers a handler could not
// allocate).
inline constexpr std::string_view kOutOfMemoryCode = "out-of-memory";

class MethodResult {
 public:
  virtual ~MethodResult() = default;

  void Success(Value result = Value()) { Answer(MethodSuccess{std::move(result)}); }
  void Error(std::string code, std::optional<std::string> message = std::nullopt,
             Value details = Value()) {
    Answer(MethodError{std::move(code), std::move(message), std::move(details)});
  }
  void NotImplemented() { Answer(MethodNotImplemented{}); }
  bool answered() const { return answered_; }

 protected:
  virtual void Deliver(MethodReply reply) = 0;

 private:
  // A second answer is ignored: the caller waits for exactly one. Out of
  // line: inlined into handler lambdas, GCC 12 reports a false
  // maybe-uninitialized on the reply variant.
  void Answer(MethodReply reply);
  bool answered_ = false;
};

using MethodHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult>)>;

}  // namespace kelvo::channel

#endif
