#include "channel/method_result.h"

namespace kelvo::channel {

void MethodResult::Answer(MethodReply reply) {
  if (!answered_) {
    answered_ = true;
    Deliver(std::move(reply));
  }
}

}  // namespace kelvo::channel
