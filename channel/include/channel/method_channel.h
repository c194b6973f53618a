// A named method channel over a binary messenger: calls encoded with the
// standard method codec, answered through a MethodResult.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "channel/binary_messenger.h"
#include "channel/method_codec.h"
#include "channel/method_result.h"
#include "channel/value.h"

namespace kelvo::channel {

// Error codes the channel itself produces (handlers choose their own).
//   A reply whose bytes are not a method reply; the message says why.
inline constexpr std::string_view kDecodeErrorCode = "decode-error";
//   A call whose bytes are not a method call; answered by the handler side
//   without reaching the handler.
inline constexpr std::string_view kMalformedCallCode = "malformed-call";
//   The handler let its MethodResult go without answering. The caller gets
//   this error rather than waiting forever; not-implemented would wrongly
//   tell it the method does not exist.
inline constexpr std::string_view kNoReplyCode = "no-reply";

class MethodChannel {
 public:
  using ReplyHandler = std::function<void(MethodReply reply)>;

  // `messenger` must outlive the channel and every call made through it.
  MethodChannel(BinaryMessenger* messenger, std::string name);

  const std::string& name() const { return name_; }

  // Calls `method` on the other side. `on_reply` (may be empty) receives
  // the answer on the thread and event loop the messenger delivers replies
  // on. A reply that cannot be decoded arrives as a MethodError with code
  // kDecodeErrorCode; no handler on the channel arrives as
  // MethodNotImplemented. The arguments are moved into the encoded call and
  // released before sending, so a large argument is held once, encoded.
  void InvokeMethod(std::string method, Value arguments, ReplyHandler on_reply) const;

  // Installs the handler of this channel (an empty one removes it). The
  // handler gets the decoded call and a result to answer exactly once; a
  // second answer is ignored, and a result destroyed unanswered replies
  // with kNoReplyCode. Malformed calls are answered with kMalformedCallCode.
  void SetMethodCallHandler(MethodHandler handler) const;

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace kelvo::channel
