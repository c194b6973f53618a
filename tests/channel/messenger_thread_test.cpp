// Tests of the platform messenger's threads: where handlers and replies run,
// the order calls are handled in, one answer per call, replies to threads
// that have ended, and stopping with calls still queued.
#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/qt/platform_messenger.h"
#include "channel/wipe.h"
#include "messenger_test_support.h"

namespace kelvo::channel::qt {
namespace {

using channel::testing::EventLoopThread;
using channel::testing::WaitUntil;
using Reply = BinaryMessenger::Reply;

// Writes the number as four bytes, lowest first: 300 is 0x12C and becomes {0x2C, 0x01, 0x00,
// 0x00}.
Message Number(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

std::uint32_t NumberOf(const Message& m) {
  if (m.size() != 4) {
    ADD_FAILURE() << "a message of " << m.size() << " bytes is no number";
    // Lies outside the numbers these tests send, so a bad message also breaks the comparison that
    // follows.
    return 0xFFFFFFFF;
  }
  // Reverses Number: {0x2C, 0x01, 0, 0} gives 44 + 256 = 300. The top byte is cast before the
  // shift because it would otherwise be a signed int, and a byte of 0x80 or more would reach the
  // sign bit.
  return m[0] | m[1] << 8 | m[2] << 16 | static_cast<std::uint32_t>(m[3]) << 24;
}

enum class Caller { kUiThread, kWorkerThread };

TEST(MessengerThreadTest, HandlerRunsOnThePlatformThreadAndTheReplyOnTheCallersThread) {
  for (Caller caller : {Caller::kUiThread, Caller::kWorkerThread}) {
    SCOPED_TRACE(caller == Caller::kUiThread ? "user-interface thread" : "worker thread");
    PlatformMessenger messenger;
    EventLoopThread worker;
    // Guards the two thread pointers and the reply bytes, which are written on up to two other
    // threads and read by the test.
    std::mutex mutex;
    QThread* handler_thread = nullptr;
    QThread* reply_thread = nullptr;
    Message reply_bytes;
    std::atomic<bool> replied{false};
    messenger.SetHandler("kelvo/test", [&](Message message, Reply reply) {
      {
        // The lock ends with this block, before the reply is sent, because the reply callback
        // takes the same mutex.
        std::lock_guard lock(mutex);
        handler_thread = QThread::currentThread();
      }
      message.push_back(0xAA);
      reply(std::move(message));
    });
    auto send = [&] {
      messenger.Send("kelvo/test", Message{1, 2, 3}, [&](Message reply) {
        std::lock_guard lock(mutex);
        reply_thread = QThread::currentThread();
        reply_bytes = std::move(reply);
        // Set last, so a test that sees it true finds the other fields filled in.
        replied = true;
      });
    };

    QThread* caller_thread = nullptr;
    if (caller == Caller::kUiThread) {
      caller_thread = QThread::currentThread();
      send();
    } else {
      caller_thread = worker.thread();
      // Run executes `send` on the worker, which makes the worker the calling thread and the place
      // where the reply is expected.
      worker.Run(send);
    }
    ASSERT_TRUE(WaitUntil([&] { return replied.load(); }));

    std::lock_guard lock(mutex);
    EXPECT_EQ(handler_thread, messenger.platform_thread());
    EXPECT_NE(handler_thread, caller_thread);
    EXPECT_EQ(reply_thread, caller_thread);
    EXPECT_EQ(reply_bytes, (Message{1, 2, 3, 0xAA}));
  }
}

TEST(MessengerThreadTest, HandlerMayCallAnotherChannelAndGetsItsReplyOnThePlatformThread) {
  PlatformMessenger messenger;
  std::atomic<QThread*> inner_reply_thread{nullptr};
  messenger.SetHandler("kelvo/inner", [](Message message, Reply reply) {
    message.push_back(2);
    reply(std::move(message));
  });
  messenger.SetHandler("kelvo/outer", [&](Message message, Reply reply) {
    // The outer handler returns before the inner call is answered, since both handlers and this
    // callback share the platform thread. `reply` is captured by copy so that it outlives that
    // return. The message grows from {1} to {1, 2} in the inner handler and to {1, 2, 3} here.
    messenger.Send("kelvo/inner", std::move(message), [&, reply](Message inner) {
      inner_reply_thread = QThread::currentThread();
      inner.push_back(3);
      reply(std::move(inner));
    });
  });
  Message result;
  // A plain bool is enough, as this callback runs on the test's own thread.
  bool replied = false;
  messenger.Send("kelvo/outer", Message{1}, [&](Message reply) {
    result = std::move(reply);
    replied = true;
  });

  ASSERT_TRUE(WaitUntil([&] { return replied; }));
  EXPECT_EQ(result, (Message{1, 2, 3}));
  EXPECT_EQ(inner_reply_thread.load(), messenger.platform_thread());
}

// What one sending thread sent and got back, in order.
struct SenderLog {
  std::vector<std::uint32_t> sent;
  std::vector<std::uint32_t> replies;
  std::vector<QThread*> reply_threads;
  // The only member the test reads while the worker is still running, hence atomic. The vectors of
  // the worker's log are read after the worker has stopped.
  std::atomic<int> reply_count{0};
};

TEST(MessengerThreadTest, CallsFromTwoThreadsAreHandledOneAtATimeInArrivalOrder) {
  constexpr int kCallsPerThread = 300;
  PlatformMessenger messenger;
  std::mutex handled_mutex;
  std::vector<std::uint32_t> handled;
  std::vector<QThread*> handler_threads;
  std::atomic<int> active{0};
  std::atomic<int> most_active{0};
  messenger.SetHandler("kelvo/order", [&](Message message, Reply reply) {
    // A second handler run that began before the first reached its decrement would see 2 here, and
    // the final check for 1 would fail.
    const int now = ++active;
    if (now > most_active) {
      most_active = now;
    }
    {
      std::lock_guard lock(handled_mutex);
      handled.push_back(NumberOf(message));
      handler_threads.push_back(QThread::currentThread());
    }
    --active;
    reply(std::move(message));
  });

  // Sending under one lock gives the calls a global order to compare with.
  std::mutex send_mutex;
  std::uint32_t next_number = 0;
  auto send_all = [&](SenderLog& log) {
    for (int i = 0; i < kCallsPerThread; ++i) {
      // Held across both taking the number and sending it. If it were released in between, the
      // other thread could send n + 1 before n, and the handled order would no longer have to be
      // 0, 1, 2 and so on.
      std::lock_guard lock(send_mutex);
      const std::uint32_t number = next_number++;
      log.sent.push_back(number);
      messenger.Send("kelvo/order", Number(number), [&log](Message reply) {
        log.replies.push_back(NumberOf(reply));
        log.reply_threads.push_back(QThread::currentThread());
        // Counted after both vectors are filled, so a full count means the log is complete.
        ++log.reply_count;
      });
    }
  };
  SenderLog ui_log;
  SenderLog worker_log;
  EventLoopThread worker;
  worker.Run([&] { send_all(worker_log); });
  // Runs alongside the worker's sends. How the two interleave varies from run to run, but the
  // expected order does not depend on it.
  send_all(ui_log);

  ASSERT_TRUE(WaitUntil([&] {
    return ui_log.reply_count == kCallsPerThread && worker_log.reply_count == kCallsPerThread;
  }));
  worker.Stop();  // after this its log may be read here

  // Two senders with 300 calls each give the numbers 0 to 599, whichever thread sent which.
  std::vector<std::uint32_t> expected_order(2 * kCallsPerThread);
  for (std::uint32_t n = 0; n < expected_order.size(); ++n) {
    expected_order[n] = n;
  }
  std::lock_guard lock(handled_mutex);
  EXPECT_EQ(handled, expected_order);
  EXPECT_EQ(handler_threads, std::vector<QThread*>(handled.size(), messenger.platform_thread()));
  EXPECT_EQ(most_active.load(), 1);
  for (auto [log, thread] :
       {std::pair{&ui_log, QThread::currentThread()}, std::pair{&worker_log, worker.thread()}}) {
    // Each sender also gets its own replies in the order it sent the calls.
    EXPECT_EQ(log->replies, log->sent);
    EXPECT_EQ(log->reply_threads, std::vector<QThread*>(log->sent.size(), thread));
  }
}

// Works on the raw Reply, one layer below method results, so a call left unanswered shows up as an
// empty message.
struct AnswerCase {
  const char* name;
  std::function<void(Reply&)> answer;
  Message expected;
};

TEST(MessengerThreadTest, EveryCallGetsExactlyOneReply) {
  const std::vector<AnswerCase> cases = {
      {"answered once", [](Reply& r) { r(Message{1}); }, Message{1}},
      {"answered twice",
       [](Reply& r) {
         r(Message{1});
         r(Message{2});
       },
       Message{1}},
      {"answered through a copy, then again",
       [](Reply& r) {
         // Copies share one answer: 3 sent through the copy counts, and 4 sent through the
         // original is ignored.
         Reply copy = r;
         copy(Message{3});
         r(Message{4});
       },
       Message{3}},
      {"dropped", [](Reply&) {}, Message{}},
      {"handler throws", [](Reply&) { throw std::runtime_error("handler failure"); }, Message{}},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlatformMessenger messenger;
    // `reply` is owned by the handler call and goes away when it returns or throws, which is what
    // ends the "dropped" and "handler throws" cases with an empty reply.
    messenger.SetHandler("kelvo/test", [&c](Message, Reply reply) { c.answer(reply); });
    messenger.SetHandler("kelvo/barrier", [](Message m, Reply reply) { reply(std::move(m)); });
    // Collects every delivery instead of keeping the latest, so a second reply would be counted.
    std::vector<Message> replies;
    bool barrier_passed = false;
    messenger.Send("kelvo/test", Message{9},
                   [&replies](Message reply) { replies.push_back(std::move(reply)); });
    // Anything the first handler posted is delivered before the reply to a
    // later call, so once that arrives a second answer would have too.
    messenger.Send("kelvo/barrier", Message{0}, [&](Message) { barrier_passed = true; });

    // In the throwing case this also shows that the platform thread goes on handling calls after
    // the exception.
    ASSERT_TRUE(WaitUntil([&] { return barrier_passed; }));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], c.expected);
  }
}

TEST(MessengerThreadTest, ChannelWithoutHandlerRepliesEmpty) {
  const std::vector<std::pair<const char*, std::function<void(PlatformMessenger&)>>> cases = {
      {"never installed", [](PlatformMessenger&) {}},
      {"installed on another channel",
       [](PlatformMessenger& m) {
         m.SetHandler("kelvo/other", [](Message msg, Reply reply) { reply(std::move(msg)); });
       }},
      {"removed",
       [](PlatformMessenger& m) {
         m.SetHandler("kelvo/test", [](Message msg, Reply reply) { reply(std::move(msg)); });
         // A null handler uninstalls the one set just above, so the call must not be echoed.
         m.SetHandler("kelvo/test", nullptr);
       }},
  };
  for (const auto& [name, prepare] : cases) {
    SCOPED_TRACE(name);
    PlatformMessenger messenger;
    prepare(messenger);
    std::optional<Message> reply;
    messenger.Send("kelvo/test", Message{1, 2}, [&](Message r) { reply = std::move(r); });
    ASSERT_TRUE(WaitUntil([&] { return reply.has_value(); }));
    EXPECT_TRUE(reply->empty());
  }
}

// Picked out by size: the request is one byte long, so a wipe of 37 bytes can be told apart from a
// wipe of the request.
constexpr std::size_t kDroppedReplySize = 37;
// At namespace scope because the observer lambda captures nothing.
std::atomic<int> dropped_reply_wipes{0};

TEST(MessengerThreadTest, ReplyToAThreadThatHasEndedIsDroppedWithItsCallback) {
  for (bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "answered late" : "dropped late");
    PlatformMessenger messenger;
    std::mutex mutex;
    Reply held;
    std::atomic<bool> holding{false};
    messenger.SetHandler("kelvo/test", [&](Message, Reply reply) {
      std::lock_guard lock(mutex);
      held = std::move(reply);
      holding = true;
    });
    // Ownership moves into the task and from there into the reply callback, so `watch` expires
    // exactly when the callback is destroyed.
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = sentinel;
    std::atomic<bool> called{false};
    {
      EventLoopThread worker;
      // Marked mutable because the captured pointer is moved on into the callback, which a const
      // capture would not allow.
      worker.Run([&messenger, &called, sentinel = std::move(sentinel)]() mutable {
        messenger.Send("kelvo/test", Message{1},
                       [&called, keep = std::move(sentinel)](Message) { called = true; });
      });
      // Stopping the worker only after the handler holds the reply ensures that the call is still
      // open when its thread ends.
      ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
      worker.Stop();
    }
    Reply reply;
    {
      std::lock_guard lock(mutex);
      reply = std::move(held);
    }
    EXPECT_FALSE(watch.expired()) << "the callback went before the call was answered";
    // A dropped reply (it may hold a decrypted text) is overwritten as it goes.
    dropped_reply_wipes = 0;
    SetWipeObserver([](const void*, std::size_t size) {
      if (size == kDroppedReplySize) {
        ++dropped_reply_wipes;
      }
    });
    if (answer) {
      // Answers on the test thread when the caller's thread has already finished, so these 37
      // bytes can only be discarded.
      reply(Message(kDroppedReplySize, 0x42));
    }
    // Releases the reply, and with it the callback. Where no answer was given, this is the drop
    // itself. The observer stays installed until afterwards so that a wipe during the release is
    // counted too.
    reply = nullptr;
    SetWipeObserver(nullptr);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(called.load());
    // Without an answer no 37-byte message ever existed, so no such wipe is expected.
    EXPECT_EQ(dropped_reply_wipes.load(), answer ? 1 : 0);
  }
}

TEST(MessengerThreadTest, StoppingHandlesTheCallsAlreadyQueued) {
  constexpr std::uint32_t kCalls = 100;
  auto messenger = std::make_unique<PlatformMessenger>();
  messenger->SetHandler("kelvo/test", [](Message message, Reply reply) {
    message.push_back(0xEE);
    reply(std::move(message));
  });
  std::vector<Message> replies;
  for (std::uint32_t n = 0; n < kCalls; ++n) {
    messenger->Send("kelvo/test", Number(n),
                    [&replies](Message reply) { replies.push_back(std::move(reply)); });
  }
  // Destroys the messenger right after the sends, when calls may still be queued. Its destructor
  // has to let the handler finish them, or fewer than 100 replies would arrive.
  messenger.reset();

  // The callbacks run here, on this thread's event loop, after the messenger is gone.
  ASSERT_TRUE(WaitUntil([&] { return replies.size() == kCalls; }));
  for (std::uint32_t n = 0; n < kCalls; ++n) {
    Message expected = Number(n);
    expected.push_back(0xEE);
    // Replies must also keep the sending order: call 5 has to come back as {5, 0, 0, 0, 0xEE} at
    // index 5.
    EXPECT_EQ(replies[n], expected) << "call " << n;
  }
}

TEST(MessengerThreadTest, ReplyKeptByAHandlerStillArrivesAfterTheMessengerIsGone) {
  auto messenger = std::make_unique<PlatformMessenger>();
  std::mutex mutex;
  Reply held;
  std::atomic<bool> holding{false};
  messenger->SetHandler("kelvo/test", [&](Message, Reply reply) {
    std::lock_guard lock(mutex);
    held = std::move(reply);
    holding = true;
  });
  std::optional<Message> reply;
  messenger->Send("kelvo/test", Message{1}, [&](Message r) { reply = std::move(r); });
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));

  // The call has been handled but not answered, so from here on the reply must work without the
  // messenger.
  messenger.reset();
  {
    std::lock_guard lock(mutex);
    // Called from the test thread instead of the platform thread. The callback still runs only
    // once WaitUntil turns the event loop.
    held(Message{5, 6});
    held = nullptr;
  }

  ASSERT_TRUE(WaitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(*reply, (Message{5, 6}));
}

}  // namespace
}  // namespace kelvo::channel::qt
