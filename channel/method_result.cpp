#include "channel/method_result.h"

#include <new>
#include <string>

namespace kelvo::channel {

void MethodResult::Answer(MethodReply reply) {
  if (answered_) {
    return;
  }
  answered_ = true;
  try {
    Deliver(std::move(reply));
  } catch (const std::bad_alloc&) {
    // No memory to encode a large reply: the caller still gets an answer,
    // one small enough to send.
    Deliver(MethodError{std::string(kOutOfMemoryCode), std::string("no memory for the reply"),
                        Value()});
  }
}

}  // namespace kelvo::channel
