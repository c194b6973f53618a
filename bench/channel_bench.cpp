// Cost of the method channel: a small call's round trip through the platform
// thread, and the channel's own cost per call for a 10 MiB byte block
// (encoding, hand-over, decoding and the reply), set against what copying the
// block once costs.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "allocator_tuning.h"
#include "channel/method_channel.h"
#include "channel/method_codec.h"
#include "channel/qt/platform_messenger.h"

namespace kelvo::channel {
namespace {

constexpr std::size_t kBlockSize = 10 * 1024 * 1024;

// Calls and waits on this thread's event loop for the reply, as a screen's
// coroutine would.
MethodReply CallAndWait(const MethodChannel& channel, const char* method, Value arguments) {
  std::optional<MethodReply> reply;
  QEventLoop loop;
  channel.InvokeMethod(method, std::move(arguments), [&](MethodReply r) {
    reply = std::move(r);
    loop.quit();
  });
  loop.exec();
  return std::move(*reply);
}

void BM_SmallCallRoundTrip(benchmark::State& state) {
  qt::PlatformMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/bench");
  channel.SetMethodCallHandler([](const MethodCall&, std::unique_ptr<MethodResult> result) {
    result->Success(Value(std::int32_t{0}));
  });
  for (auto _ : state) {
    MethodReply reply = CallAndWait(channel, "Init", Value());
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_SmallCallRoundTrip)->Unit(benchmark::kMicrosecond);

Value::Bytes Block() {
  Value::Bytes block(kBlockSize);
  for (std::size_t i = 0; i < block.size(); ++i) {
    block[i] = static_cast<std::uint8_t>(i * 131 + (i >> 11));
  }
  return block;
}

// The handler answers with a block of the same size it built beforehand, the
// way an encryption handler answers with its output; so the time measured is
// the channel's alone. Building the argument value is outside the timing.
void BM_BlockRoundTrip(benchmark::State& state) {
  qt::PlatformMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/bench");
  const Value::Bytes source = Block();
  std::optional<Value> prepared_answer;  // touched only by the handler and, paused, here
  // Through a std::function taking the result by reference: GCC 12 reports
  // a false maybe-uninitialized when it inlines the answer into the handler.
  const std::function<void(const MethodCall&, MethodResult&)> answer_with_prepared =
      [&prepared_answer](const MethodCall& call, MethodResult& result) {
        if (call.arguments.as_bytes() == nullptr || !prepared_answer) {
          result.Error("bad-arguments");
          return;
        }
        Value answer = std::move(*prepared_answer);
        prepared_answer.reset();
        result.Success(std::move(answer));
      };
  channel.SetMethodCallHandler(
      [&answer_with_prepared](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        answer_with_prepared(call, *result);
      });
  for (auto _ : state) {
    state.PauseTiming();
    Value arguments{Value::Bytes(source)};
    prepared_answer.emplace(Value::Bytes(source));
    state.ResumeTiming();
    MethodReply reply = CallAndWait(channel, "EncryptBlock", std::move(arguments));
    const auto* success = std::get_if<MethodSuccess>(&reply);
    if (success == nullptr || success->result.as_bytes()->size() != kBlockSize) {
      state.SkipWithError("the block did not come back");
      break;
    }
    state.PauseTiming();
    reply = MethodNotImplemented{};  // frees the block outside the timing
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_BlockRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a fast-mode "EncryptFile" call costs the channel: a 10 MiB block goes
// to the platform thread and a result code comes back (the handler writes the
// output file itself). This is the figure to set against the encryption of
// the block, about 150 ms.
void BM_FileBlockCall(benchmark::State& state) {
  qt::PlatformMessenger messenger;
  const MethodChannel channel(&messenger, "kelvo/bench");
  const std::function<void(const MethodCall&, MethodResult&)> answer_code =
      [](const MethodCall& call, MethodResult& result) {
        const Value* block = call.arguments.find("enc_buf");
        if (block == nullptr || block->as_bytes() == nullptr) {
          result.Error("bad-arguments");
          return;
        }
        result.Success(Value(std::int32_t{0}));
      };
  channel.SetMethodCallHandler(
      [&answer_code](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        answer_code(call, *result);
      });
  const Value::Bytes source = Block();
  for (auto _ : state) {
    state.PauseTiming();
    Value::Map arguments;
    arguments.emplace_back(Value("enc_buf"), Value(Value::Bytes(source)));
    arguments.emplace_back(Value("dst_file"), Value("/tmp/out.crypt"));
    arguments.emplace_back(Value("flag"), Value(std::int32_t{0x101}));
    Value call_arguments{std::move(arguments)};
    state.ResumeTiming();
    MethodReply reply = CallAndWait(channel, "EncryptFile", std::move(call_arguments));
    if (std::get_if<MethodSuccess>(&reply) == nullptr) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_FileBlockCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same block through the codecs only, without threads: what encoding and
// decoding the call and the reply cost.
void BM_BlockCodecsOnly(benchmark::State& state) {
  const Value::Bytes source = Block();
  for (auto _ : state) {
    state.PauseTiming();
    MethodCall call{"EncryptBlock", Value(Value::Bytes(source))};
    Value answer{Value::Bytes(source)};
    state.ResumeTiming();
    Message call_bytes = EncodeMethodCall(call);
    Decoded<MethodCall> decoded_call = DecodeMethodCall(call_bytes);
    Message reply_bytes = EncodeSuccessReply(answer);
    Decoded<MethodReply> decoded_reply = DecodeReply(reply_bytes);
    benchmark::DoNotOptimize(decoded_call);
    benchmark::DoNotOptimize(decoded_reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_BlockCodecsOnly)->Unit(benchmark::kMillisecond);

// One copy of the block into fresh memory, for scale.
void BM_BlockCopy(benchmark::State& state) {
  const Value::Bytes source = Block();
  for (auto _ : state) {
    Value::Bytes copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_BlockCopy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvo::channel

// The round trips need the application object and an event loop on this
// thread.
int main(int argc, char** argv) {
  // As in the application: blocks of 10 MiB are served from the heap and
  // reused, not mapped afresh (and faulted in page by page) for every call.
  kelvo::host::TuneAllocatorForFileBlocks();
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
