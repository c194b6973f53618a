// A scripted fake token behind the transmit hook: a queue of expected
// command -> response exchanges, and a record of every APDU that arrived.
#ifndef TESTS_LOGIC_FAKE_TOKEN_H
#define TESTS_LOGIC_FAKE_TOKEN_H

#include <cstdint>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "test_bytes.h"

class FakeToken {
 public:
  // Installs the hook (OpenReaderContext) and gives the test a reader record.
  FakeToken();
  ~FakeToken();
  FakeToken(const FakeToken&) = delete;
  FakeToken& operator=(const FakeToken&) = delete;

  // The next command must equal `command`; the token answers `response`
  // (data and status word). A mismatch fails the test and answers 6F00.
  void Expect(const std::string& command, const std::string& response);
  void Expect(const Bytes& command, const Bytes& response);
  // The next command, whatever it is, gets `response`.
  void Answer(const std::string& response);

  const std::vector<Bytes>& Commands() const { return commands_; }
  // Where each command lay when the hook received it (the sender's own
  // buffer), and the buffer the hook wrote the answer into; for checks on
  // wiping. Compare addresses only: the buffers may be gone by now.
  const std::vector<const uint8_t*>& CommandPointers() const { return command_pointers_; }
  const std::vector<const uint8_t*>& ResponsePointers() const { return response_pointers_; }
  // True when every scripted exchange has happened.
  bool Done() const { return next_ == script_.size(); }
  ReaderStruct* reader() const { return reader_; }
  // The hook itself, for operations that install it on their own.
  static CardTransmitHook hook() { return &FakeToken::Hook; }

 private:
  struct Exchange {
    bool any_command;
    Bytes command;
    Bytes response;
  };
  static void Hook(const uint8_t* command, uint32_t command_length, uint8_t* response,
                   uint32_t* response_length);

  std::vector<Exchange> script_;
  std::size_t next_ = 0;
  std::vector<Bytes> commands_;
  std::vector<const uint8_t*> command_pointers_;
  std::vector<const uint8_t*> response_pointers_;
  ReaderStruct* reader_;
};

#endif
