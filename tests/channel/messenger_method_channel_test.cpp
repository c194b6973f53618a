// Method channels over the platform messenger: answers as the caller sees
// them, malformed calls, a large byte block both ways, and the registrar.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "messenger_test_support.h"
#include "test_hex.h"

namespace kelvo::channel::qt {
namespace {

using channel::testing::Hex;
using channel::testing::WaitUntil;

// Calls `method` on `channel` from the current thread and waits for the reply.
std::optional<MethodReply> CallAndWait(const MethodChannel& channel, const std::string& method,
                                       Value arguments = Value()) {
  // The callback writes this local without a lock, which works because the reply is delivered
  // through this thread's event loop, the one WaitUntil runs.
  std::optional<MethodReply> reply;
  channel.InvokeMethod(method, std::move(arguments),
                       [&reply](MethodReply r) { reply = std::move(r); });
  if (!WaitUntil([&] { return reply.has_value(); })) {
    // A timeout is recorded here and the empty optional is still returned, so callers compare it
    // or assert on it before they dereference.
    ADD_FAILURE() << "no reply to " << method;
  }
  return reply;
}

struct AnswerCase {
  const char* name;
  // What the handler does with its result; null leaves the channel without
  // a handler.
  std::function<void(const MethodCall&, MethodResult&)> answer;
  MethodReply expected;
};

// Each case gets its own messenger and channel, so a handler set in one case cannot answer for the
// next. The whole path is exercised: the call is encoded, handled, answered, and the reply decoded
// back into a MethodReply.
TEST(MessengerMethodChannelTest, CallerGetsTheAnswerOfTheHandler) {
  const std::vector<AnswerCase> cases = {
      {"Init answered 0",
       [](const MethodCall& call, MethodResult& r) {
         // The handler gives 0 for "Init" and -1 for another name, so the expected 0 also shows
         // that the method name arrived intact.
         r.Success(Value(std::int32_t{call.method == "Init" ? 0 : -1}));
       },
       MethodSuccess{Value(std::int32_t{0})}},
      {"error", [](const MethodCall&, MethodResult& r) { r.Error("no-token", "no token"); },
       MethodError{"no-token", "no token", Value()}},
      {"answered twice",
       [](const MethodCall&, MethodResult& r) {
         // The first answer wins: the Error that follows is ignored, and the caller sees only
         // "first".
         r.Success(Value("first"));
         r.Error("second");
       },
       MethodSuccess{Value("first")}},
      {"result dropped", [](const MethodCall&, MethodResult&) {},
       MethodError{std::string(kNoReplyCode), "the handler finished without answering", Value()}},
      {"not implemented by the handler",
       [](const MethodCall&, MethodResult& r) { r.NotImplemented(); }, MethodNotImplemented{}},
      {"no handler on the channel", nullptr, MethodNotImplemented{}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformMessenger messenger;
    const MethodChannel channel(&messenger, "kelvo/test");
    // An empty std::function tests false, so the null case never installs a handler and expects
    // MethodNotImplemented.
    if (c.answer) {
      channel.SetMethodCallHandler(
          [&c](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            // The handler lends out the result but keeps ownership, so it is destroyed when this
            // lambda returns. For "result dropped" nothing was answered by then, and the caller
            // gets the kNoReplyCode error.
            c.answer(call, *result);
          });
    }
    // An empty optional equals no MethodReply, so a timed-out call fails this comparison as well.
    EXPECT_EQ(CallAndWait(channel, "Init"), c.expected);
  }
}

TEST(MessengerMethodChannelTest, AnswerGivenLaterFromTheResultKeptByTheHandler) {
  PlatformMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/test");
  // Holds the first call's result between two runs of the handler. Both runs are on the platform
  // thread, one after the other, so it needs no lock.
  std::unique_ptr<MethodResult> kept;
  channel.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
    if (kept) {
      // Answering the kept result before the current one fixes the order of the replies that the
      // test compares.
      kept->Success(Value("first"));
      result->Success(Value("second"));
    } else {
      kept = std::move(result);  // answered by the next call's handler
    }
  });
  std::vector<MethodReply> replies;
  channel.InvokeMethod("First", Value(), [&](MethodReply r) { replies.push_back(std::move(r)); });
  // Both calls go out before any wait. The first can only be answered while the second is handled,
  // so a messenger that held back calls until the previous one was answered would time out here.
  channel.InvokeMethod("Second", Value(), [&](MethodReply r) { replies.push_back(std::move(r)); });

  ASSERT_TRUE(WaitUntil([&] { return replies.size() == 2; }));
  EXPECT_EQ(replies, (std::vector<MethodReply>{MethodSuccess{Value("first")},
                                               MethodSuccess{Value("second")}}));
}

TEST(MessengerMethodChannelTest, MalformedCallBytesGetAnErrorReply) {
  for (const char* hex : {"", "FF", "03 01 00 00 00 00", "07 04 49 6E 69 74 00 00"}) {
    SCOPED_TRACE(hex);
    PlatformMessenger messenger;
    const MethodChannel channel(&messenger, "kelvo/test");
    // Atomic because the handler would set it on the platform thread while the test reads it on
    // this one.
    std::atomic<bool> handler_ran{false};
    channel.SetMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> result) {
      handler_ran = true;
      result->Success();
    });
    std::optional<Message> reply;
    // Sending through the messenger skips the encoding done by InvokeMethod, so the bytes reach
    // the channel's decoder exactly as written.
    messenger.Send("kelvo/test", Hex(hex), [&](Message r) { reply = std::move(r); });

    ASSERT_TRUE(WaitUntil([&] { return reply.has_value(); }));
    EXPECT_FALSE(handler_ran.load());
    Decoded<MethodReply> decoded = DecodeReply(*reply);
    // Must hold before decoded.value is dereferenced below.
    ASSERT_TRUE(decoded.ok());
    const auto* error = std::get_if<MethodError>(&*decoded.value);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, kMalformedCallCode);
  }
}

TEST(MessengerMethodChannelTest, TenMebibyteBlockRoundTripsIntact) {
  constexpr std::size_t kSize = 10 * 1024 * 1024;
  Value::Bytes block(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    // i * 31 repeats every 256 bytes, and i >> 13 adds one for each 8 KiB. Byte 1 is 31, byte 8192
    // is 0 + 1 = 1 where byte 0 is 0, so neighbouring 8 KiB runs differ and swapping them would
    // show.
    block[i] = static_cast<std::uint8_t>(i * 31 + (i >> 13));
  }
  PlatformMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/file");
  std::atomic<QThread*> handler_thread{nullptr};
  channel.SetMethodCallHandler([&](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    handler_thread = QThread::currentThread();
    const Value::Bytes* data = call.arguments.as_bytes();
    if (data == nullptr) {
      result->Error("bad-arguments");
      return;
    }
    Value::Bytes answer(data->rbegin(), data->rend());  // reversed, so an echo cannot pass
    result->Success(Value(std::move(answer)));
  });

  // Value(block) copies the bytes, which leaves `block` unchanged for the comparison below.
  const std::optional<MethodReply> reply = CallAndWait(channel, "EncryptBlock", Value(block));

  ASSERT_TRUE(reply.has_value());
  const auto* success = std::get_if<MethodSuccess>(&*reply);
  ASSERT_NE(success, nullptr);
  const Value::Bytes* received = success->result.as_bytes();
  ASSERT_NE(received, nullptr);
  // The size has to match first: std::equal with three iterators reads as many bytes from `block`
  // as `received` holds and would run past the end if the reply were longer.
  ASSERT_EQ(received->size(), kSize);
  EXPECT_TRUE(std::equal(received->begin(), received->end(), block.rbegin()));
  EXPECT_EQ(handler_thread.load(), messenger.platform_thread());
}

TEST(MessengerMethodChannelTest, RegistrarHandsPlugInsThePlatformMessenger) {
  PlatformMessenger messenger;
  PlatformPluginRegistrar registrar(messenger);
  ASSERT_EQ(registrar.messenger(), &messenger);

  // A plug-in registers its handler through the registrar only.
  PluginRegistrar& seen_by_plugin = registrar;
  // Handlers belong to the channel name on the messenger, not to the MethodChannel object. The one
  // set here therefore answers calls made through `client_side`, a separate object with the same
  // name.
  const MethodChannel plugin_side(seen_by_plugin.messenger(), "kelvo/plugin");
  plugin_side.SetMethodCallHandler(
      [](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        result->Success(Value(call.method + " done"));
      });

  const MethodChannel client_side(&messenger, "kelvo/plugin");
  EXPECT_EQ(CallAndWait(client_side, "Init"), MethodReply(MethodSuccess{Value("Init done")}));
}

}  // namespace
}  // namespace kelvo::channel::qt
