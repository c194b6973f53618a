// A method result that keeps the reply of a handler called directly, so a
// bench can call CardWirePlugin without the channel and read what it said.
#pragma once

#include <optional>
#include <utility>

#include "channel/method_result.h"

namespace kelvo::bench {

class KeptResult final : public channel::MethodResult {
 public:
  explicit KeptResult(std::optional<channel::MethodReply>* out) : out_(out) {}

 private:
  void Deliver(channel::MethodReply reply) override { *out_ = std::move(reply); }
  std::optional<channel::MethodReply>* out_;
};

}  // namespace kelvo::bench
