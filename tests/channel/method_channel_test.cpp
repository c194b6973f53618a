// Tests of the method channel over an in-memory messenger that answers at
// once: what the caller receives for each way a handler can answer, calls and
// replies whose bytes are not what they claim, and channels without handler.
#include "channel/method_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "channel/wipe.h"
#include "test_hex.h"

namespace kelvo::channel {
namespace {

using testing::Hex;
using testing::ToHex;

// Delivers each message to its handler at once and counts the raw replies,
// so a result that answered twice would show.
class LoopbackMessenger final : public BinaryMessenger {
 public:
  // An empty handler removes the entry; if it were stored, Send would find it and try to call it.
  void SetHandler(const std::string& channel, Handler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

  void Send(const std::string& channel, Message message, Reply on_reply) override {
    auto found = handlers_.find(channel);
    if (found == handlers_.end()) {
      // An empty message stands for nobody listening, and DecodeReply reads it as
      // MethodNotImplemented. It skips the wrapper below, so raw_replies counts only what handlers
      // send.
      on_reply({});
      return;
    }
    found->second(std::move(message), [this, on_reply](Message reply) {
      ++raw_replies;
      last_raw_reply = reply;
      on_reply(std::move(reply));
    });
  }

  int raw_replies = 0;
  Message last_raw_reply;

 private:
  std::map<std::string, Handler> handlers_;
};

// Calls `method` and returns every reply the caller's callback received.
std::vector<MethodReply> Call(const MethodChannel& channel, const std::string& method,
                              Value arguments = Value()) {
  // The callback writes to this local, which works because the loopback answers before
  // InvokeMethod returns. A vector lets a test tell no answer, one and two apart.
  std::vector<MethodReply> replies;
  channel.InvokeMethod(method, std::move(arguments),
                       [&replies](MethodReply reply) { replies.push_back(std::move(reply)); });
  return replies;
}

// The bytes contain 0 and 0xFF, so code that stopped at a zero byte or took them for UTF-8 text
// would change them.
Value SampleMap() {
  return Value(Value::Map{{Value("id"), Value(std::int32_t{7})},
                          {Value("data"), Value(Value::Bytes{0, 1, 0xFF})}});
}

struct AnswerCase {
  const char* name;
  std::function<void(MethodResult&)> answer;  // what the handler does with its result
  MethodReply expected;
};

// A second answer has to be dropped before it reaches the messenger, not just ignored by the
// caller, so the raw count is checked too.
TEST(MethodChannelTest, CallerReceivesExactlyTheFirstAnswerOfTheHandler) {
  const std::vector<AnswerCase> cases = {
      {"success with null", [](MethodResult& r) { r.Success(); }, MethodSuccess{Value()}},
      {"success with zero", [](MethodResult& r) { r.Success(Value(std::int32_t{0})); },
       MethodSuccess{Value(std::int32_t{0})}},
      {"success with a map", [](MethodResult& r) { r.Success(SampleMap()); },
       MethodSuccess{SampleMap()}},
      {"error with message and details",
       [](MethodResult& r) { r.Error("wrong-pin", "two tries left", Value(std::int32_t{2})); },
       MethodError{"wrong-pin", "two tries left", Value(std::int32_t{2})}},
      {"error with code only", [](MethodResult& r) { r.Error("no-token"); },
       MethodError{"no-token", std::nullopt, Value()}},
      {"not implemented", [](MethodResult& r) { r.NotImplemented(); }, MethodNotImplemented{}},
      {"second success ignored",
       [](MethodResult& r) {
         r.Success(Value("first"));
         r.Success(Value("second"));
       },
       MethodSuccess{Value("first")}},
      {"error after success ignored",
       [](MethodResult& r) {
         r.Success(Value(true));
         r.Error("late");
       },
       MethodSuccess{Value(true)}},
      {"never answered", [](MethodResult&) {},
       MethodError{std::string(kNoReplyCode), "the handler finished without answering", Value()}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackMessenger messenger;
    const MethodChannel channel(&messenger, "kelvo/test");
    // The result is destroyed when this call ends, and in the case without an answer that is what
    // sends the kNoReplyCode error, still before InvokeMethod returns.
    channel.SetMethodCallHandler(
        [&c](const MethodCall&, std::unique_ptr<MethodResult> result) { c.answer(*result); });

    const std::vector<MethodReply> replies = Call(channel, "Init");

    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], c.expected);
    EXPECT_EQ(messenger.raw_replies, 1);
  }
}

TEST(MethodChannelTest, HandlerReceivesTheDecodedCall) {
  // The 1.5 in the last call needs padding: two bytes for the empty name, two for the list header
  // and one for the tag make 5, so three more place the number at offset 8.
  const std::vector<MethodCall> calls = {
      {"Init", Value()},
      {"Encrypt", SampleMap()},
      {"", Value(Value::List{Value(1.5), Value("ü")})},
  };
  for (const MethodCall& sent : calls) {
    SCOPED_TRACE(sent.method);
    LoopbackMessenger messenger;
    const MethodChannel channel(&messenger, "kelvo/test");
    std::optional<MethodCall> received;
    channel.SetMethodCallHandler(
        [&received](const MethodCall& call, std::unique_ptr<MethodResult> result) {
          received = call;
          result->Success();
        });

    Call(channel, sent.method, sent.arguments);

    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, sent);
  }
}

TEST(MethodChannelTest, CallOnAChannelWithoutHandlerIsNotImplemented) {
  LoopbackMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/test");
  EXPECT_EQ(Call(channel, "Init"), std::vector<MethodReply>{MethodNotImplemented{}});

  channel.SetMethodCallHandler(
      [](const MethodCall&, std::unique_ptr<MethodResult> result) { result->Success(); });
  EXPECT_EQ(Call(channel, "Init"), std::vector<MethodReply>{MethodSuccess{Value()}});

  channel.SetMethodCallHandler(nullptr);
  EXPECT_EQ(Call(channel, "Init"), std::vector<MethodReply>{MethodNotImplemented{}});
}

TEST(MethodChannelTest, ChannelsAreSeparatedByName) {
  LoopbackMessenger messenger;
  const MethodChannel first(&messenger, "kelvo/first");
  const MethodChannel second(&messenger, "kelvo/second");
  // Both handlers are set before the first call; if the channels shared one slot, both calls would
  // get "second".
  first.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->Success(Value("first"));
  });
  second.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->Success(Value("second"));
  });

  EXPECT_EQ(Call(first, "Init"), std::vector<MethodReply>{MethodSuccess{Value("first")}});
  EXPECT_EQ(Call(second, "Init"), std::vector<MethodReply>{MethodSuccess{Value("second")}});
}

TEST(MethodChannelTest, MalformedCallIsAnsweredWithAnErrorWithoutReachingTheHandler) {
  // A string is 07, a length and its bytes, so 07 05 49 6E announces five bytes and brings two. 03
  // 01 00 00 00 is a well-formed int32 but no name. In C3 28 the first byte opens a two-byte UTF-8
  // sequence that 28 cannot continue.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"method name cut short", "07 05 49 6E"},
      {"method name not a string", "03 01 00 00 00 00"},
      {"no arguments", "07 04 49 6E 69 74"},
      {"unknown tag", "07 04 49 6E 69 74 FF"},
      {"bytes after the arguments", "07 04 49 6E 69 74 00 00"},
      {"method name not UTF-8", "07 02 C3 28 00"},
  };
  for (const auto& [name, hex] : cases) {
    SCOPED_TRACE(name);
    LoopbackMessenger messenger;
    const MethodChannel channel(&messenger, "kelvo/test");
    bool handler_ran = false;
    channel.SetMethodCallHandler(
        [&handler_ran](const MethodCall&, std::unique_ptr<MethodResult> result) {
          handler_ran = true;
          result->Success();
        });

    std::vector<Message> replies;
    // InvokeMethod encodes its own call, so these bytes go straight to the messenger. The name
    // must be the channel's, or the empty reply for a missing handler would come back.
    messenger.Send("kelvo/test", Hex(hex),
                   [&replies](Message reply) { replies.push_back(std::move(reply)); });

    EXPECT_FALSE(handler_ran);
    ASSERT_EQ(replies.size(), 1u);
    Decoded<MethodReply> decoded = DecodeReply(replies[0]);
    ASSERT_TRUE(decoded.ok()) << ToHex(replies[0]);
    const auto* error = std::get_if<MethodError>(&*decoded.value);
    ASSERT_NE(error, nullptr) << ToHex(replies[0]);
    EXPECT_EQ(error->code, kMalformedCallCode);
    ASSERT_TRUE(error->message.has_value());
    EXPECT_NE(error->message->find("not a method call"), std::string::npos) << *error->message;
  }
}

TEST(MethodChannelTest, ReplyThatIsNotAMethodReplyBecomesADecodeError) {
  // 00 00 00 is a success with null and one byte too many; 01 07 02 61 announces a two-byte code
  // and brings one byte. The empty reply is not listed, since it is valid and means not
  // implemented.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"unknown envelope", "05"},
      {"success without value", "00"},
      {"bytes after the value", "00 00 00"},
      {"error code not a string", "01 00 00 00"},
      {"error cut short", "01 07 02 61"},
  };
  for (const auto& [name, hex] : cases) {
    SCOPED_TRACE(name);
    LoopbackMessenger messenger;
    // Set on the messenger itself, because a MethodResult would encode a valid reply.
    messenger.SetHandler(
        "kelvo/test",
        [reply_bytes = Hex(hex)](Message, BinaryMessenger::Reply reply) { reply(reply_bytes); });
    const MethodChannel channel(&messenger, "kelvo/test");

    const std::vector<MethodReply> replies = Call(channel, "Init");

    ASSERT_EQ(replies.size(), 1u);
    const auto* error = std::get_if<MethodError>(&replies[0]);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, kDecodeErrorCode);
    EXPECT_TRUE(error->message.has_value());
  }
}

// Unwinding the handler destroys its result, which answers kNoReplyCode from there; the exception
// then travels on through Send and InvokeMethod, so the caller gets both.
TEST(MethodChannelTest, ThrowingHandlerStillAnswersNoReply) {
  LoopbackMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/test");
  channel.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult>) {
    throw std::runtime_error("handler failure");
  });
  // The Call helper cannot serve here: its own vector would be lost with the exception.
  std::vector<MethodReply> replies;
  EXPECT_THROW(
      channel.InvokeMethod("Init", Value(),
                           [&replies](MethodReply reply) { replies.push_back(std::move(reply)); }),
      std::runtime_error);
  ASSERT_EQ(replies.size(), 1u);
  const auto* error = std::get_if<MethodError>(&replies[0]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, kNoReplyCode);
}

TEST(MethodChannelTest, CallWithoutReplyCallbackStillReachesTheHandler) {
  LoopbackMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/test");
  int calls = 0;
  channel.SetMethodCallHandler([&calls](const MethodCall&, std::unique_ptr<MethodResult> result) {
    ++calls;
    result->Success(Value("ignored"));
  });

  // The answer still passes through the messenger, hence a raw count of 1, and the null callback
  // must then not be called.
  channel.InvokeMethod("Init", Value(), nullptr);

  EXPECT_EQ(calls, 1);
  EXPECT_EQ(messenger.raw_replies, 1);
}

// What the observer saw overwritten: the size of each region.
std::vector<std::size_t> wiped_sizes;

// The observer is a plain function without state of its own, so the sizes go to a variable at
// namespace scope.
void RecordWipe(const void*, std::size_t size) {
  wiped_sizes.push_back(size);
}

// A PIN travels as a text: the caller's argument value, the encoded call,
// the handler's decoded arguments, the reply's texts and the encoded reply
// are all overwritten once the channel is done with them, and what each
// side received is intact.
TEST(MethodChannelTest, TextsAndMessagesAreOverwrittenOnceCarried) {
  // The counts below identify regions by size, so the four sizes must differ from one another and
  // from the short texts: 15 for the PIN, 17 for the answer, 20 for the reply (envelope, tag and
  // length byte before the 17) and 43 for the call.
  const std::string pin = "kvPIN-7777-9999";  // not the reply's length
  const std::string answer = "plain reply text!";
  const Value arguments(Value::Map{{Value("pin"), Value(pin)}, {Value("n"), Value(5)}});
  const std::size_t call_size = EncodeMethodCall({"VerifyPIN", arguments}).size();
  const std::size_t reply_size = EncodeSuccessReply(Value(answer)).size();

  LoopbackMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/test");
  std::string seen_by_handler;
  channel.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    seen_by_handler = *call.arguments.find("pin")->as_string();
    result->Success(Value(answer));
  });
  // Computing the two sizes above built copies of the same texts, and wipes of those must not
  // count. The observer is taken off right after the call for the same reason, as a comparison
  // below builds another value with the answer.
  wiped_sizes.clear();
  SetWipeObserver(&RecordWipe);
  // Call takes its own copy of the arguments, so the channel consumes that copy and the local
  // stays out of the count. The reply text held in replies is still in use and adds nothing to the
  // count either.
  const std::vector<MethodReply> replies = Call(channel, "VerifyPIN", arguments);
  SetWipeObserver(nullptr);

  EXPECT_EQ(seen_by_handler, pin);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0] == MethodReply(MethodSuccess{Value(answer)}));
  const auto times = [](std::size_t size) {
    return std::count(wiped_sizes.begin(), wiped_sizes.end(), size);
  };
  EXPECT_EQ(times(pin.size()), 2) << "the caller's and the handler's copies of the PIN";
  EXPECT_EQ(times(call_size), 1) << "the encoded call";
  EXPECT_EQ(times(answer.size()), 1) << "the handler's reply text";
  EXPECT_EQ(times(reply_size), 1) << "the encoded reply";
}

// A result whose first delivery runs out of memory (encoding a reply too
// large to copy) still answers, with an error small enough to send.
TEST(MethodChannelTest, AReplyThatCannotBeEncodedBecomesAnOutOfMemoryError) {
  // Fails its first delivery and records later ones. The base class has to catch the exception and
  // call Deliver again with the error, which is then the second attempt.
  class FailingOnce final : public MethodResult {
   public:
    std::vector<MethodReply> delivered;

   protected:
    void Deliver(MethodReply reply) override {
      if (attempts_++ == 0) {
        throw std::bad_alloc();
      }
      delivered.push_back(std::move(reply));
    }

   private:
    int attempts_ = 0;
  };
  FailingOnce result;
  result.Success(Value(Value::Bytes(64, 1)));
  // The failed delivery still used up the result's one answer; if this value went out too,
  // delivered would hold two entries.
  result.Success(Value("second answer ignored"));
  ASSERT_EQ(result.delivered.size(), 1u);
  const auto* error = std::get_if<MethodError>(&result.delivered[0]);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, "out-of-memory");
}

}  // namespace
}  // namespace kelvo::channel
