/*
 * Plays a scripted token to the code under test. Expect and Answer append exchanges to a queue;
 * Hook takes them strictly in order, logs each command and writes back the scripted answer. The
 * hook gets no context argument, so it finds its object through one file-level pointer, and only
 * the latest FakeToken constructed can be served.
 */
#include "fake_token.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
FakeToken* active = nullptr;
}

FakeToken::FakeToken() : reader_(AllocReaderStruct(nullptr)) {
  active = this;
  OpenReaderContext(&FakeToken::Hook);
}

FakeToken::~FakeToken() {
  EXPECT_TRUE(Done()) << "scripted exchanges left: " << script_.size() - next_;
  FreeReaderStruct(reader_);
  OpenReaderContext(nullptr);
  active = nullptr;
}

void FakeToken::Expect(const std::string& command, const std::string& response) {
  Expect(HexBytes(command), HexBytes(response));
}

void FakeToken::Expect(const Bytes& command, const Bytes& response) {
  script_.push_back({false, command, response});
}

void FakeToken::Answer(const std::string& response) {
  script_.push_back({true, {}, HexBytes(response)});
}

void FakeToken::Hook(const uint8_t* command, uint32_t command_length, uint8_t* response,
                     uint32_t* response_length) {
  FakeToken& self = *active;
  Bytes got(command, command + command_length);
  self.commands_.push_back(got);
  self.command_pointers_.push_back(command);
  self.response_pointers_.push_back(response);
  // Sent for an unexpected or mismatched command, so the caller sees an error status rather than
  // stale buffer content.
  Bytes answer = HexBytes("6F00");
  if (self.next_ >= self.script_.size()) {
    ADD_FAILURE() << "unexpected command " << ToHex(got);
  } else {
    // The entry is used up even on a mismatch, so later commands stay aligned with the script.
    const Exchange& exchange = self.script_[self.next_++];
    if (!exchange.any_command && exchange.command != got) {
      ADD_FAILURE() << "command " << ToHex(got) << ", expected " << ToHex(exchange.command);
    } else {
      answer = exchange.response;
    }
  }
  if (answer.size() > *response_length) {
    ADD_FAILURE() << "response larger than the capacity " << *response_length;
    answer.resize(*response_length);
  }
  std::memcpy(response, answer.data(), answer.size());
  *response_length = static_cast<uint32_t>(answer.size());
}
