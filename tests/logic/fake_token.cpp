#include "fake_token.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

namespace {
FakeToken* active = nullptr;
}

Bytes HexBytes(const std::string& hex) {
  Bytes out;
  std::string digits;
  for (char c : hex) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      digits += c;
    }
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) {
      out += ' ';
    }
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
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
  Bytes answer = HexBytes("6F00");
  if (self.next_ >= self.script_.size()) {
    ADD_FAILURE() << "unexpected command " << ToHex(got);
  } else {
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
