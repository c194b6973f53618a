// What a fast-mode "EncryptFile" call with a 10 MiB block costs: through
// the plug-in channel and the platform thread to CardWirePlugin, which
// enciphers the block with the session key and appends it to the output
// file. The channel's share of a call is its time less the time spent inside
// the handler on the platform thread (so: encoding, hand-over, decoding and
// the reply). The same handler called directly on this thread is timed too,
// for comparison. Each call also records the most heap it held at its worst
// moment beyond what was held before its arguments were built, across all
// threads, counted by heap_counter.cpp. After the runs the program prints the
// share and the peaks in blocks, against their goals.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator_tuning.h"
#include "card_wire/plugin_channel.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "heap_counter.h"
#include "kept_result.h"
#include "token_session.h"

namespace {

using kelvo::channel::MethodCall;
using kelvo::channel::MethodChannel;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;

constexpr std::size_t kBlock = 10 * 1024 * 1024;
constexpr std::int32_t kFlagFast = 0x001;
constexpr std::int32_t kFlagFirst = 0x100;

const Value::Bytes& Source() {
  static const Value::Bytes data = [] {
    Value::Bytes bytes(kBlock);
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<std::uint8_t>(x);
    }
    return bytes;
  }();
  return data;
}

// The arguments of one "EncryptFile" call, as the client sends them.
Value FileArguments(Value::Bytes block, const std::string& destination, std::int32_t flags) {
  Value::Map arguments;
  arguments.emplace_back(Value("enc_buf"), Value(std::move(block)));
  arguments.emplace_back(Value("dst_file"), Value(destination));
  arguments.emplace_back(Value("pas_phr"), Value(""));
  arguments.emplace_back(Value("group_name"), Value(""));
  arguments.emplace_back(Value("mode"), Value(std::int32_t{1}));
  arguments.emplace_back(Value("flag"), Value(flags));
  return Value(std::move(arguments));
}

bool AnsweredZero(const MethodReply& reply) {
  const auto* success = std::get_if<MethodSuccess>(&reply);
  return success != nullptr && success->result.as_int32() != nullptr &&
         *success->result.as_int32() == 0;
}

using kelvo::bench::KeptResult;

// How a call reaches the handler: through the channel, or directly.
class Route {
 public:
  virtual ~Route() = default;
  virtual MethodReply Call(Value arguments) = 0;
  // Returns once everything the last call started has finished.
  virtual void Settle() {}
};

// CardWirePlugin on the platform thread, as the host registers it, with the
// time each call spends inside the handler taken there: the rest of a call
// is the channel's (encoding, hand-over, decoding, the reply).
class ChannelRoute final : public Route {
 public:
  ChannelRoute() : channel_(&messenger_, kelvo::kPluginChannelName) {
    channel_.SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<kelvo::channel::MethodResult> result) {
          const auto start = std::chrono::steady_clock::now();
          plugin_.HandleMethodCall(call, std::move(result));
          if (call.method == "EncryptFile") {
            handler_ms_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
          }
        });
  }
  // Waits on this thread's event loop for the reply, as a screen's
  // coroutine would.
  MethodReply Call(Value arguments) override {
    return CallAndWait("EncryptFile", std::move(arguments));
  }
  // The reply comes back while the platform thread is still releasing the
  // call's buffers; a second call, handled strictly after the first, has its
  // reply only once that is done.
  void Settle() override { CallAndWait("Settle", Value()); }
  // The time the last "EncryptFile" spent in the handler; read after Settle.
  double handler_ms() const { return handler_ms_; }

 private:
  MethodReply CallAndWait(const char* method, Value arguments) {
    std::optional<MethodReply> reply;
    QEventLoop loop;
    channel_.InvokeMethod(method, std::move(arguments), [&](MethodReply r) {
      reply = std::move(r);
      loop.quit();
    });
    loop.exec();
    return std::move(*reply);
  }

  kelvo::channel::qt::PlatformMessenger messenger_;
  MethodChannel channel_;
  kelvo::CardWirePlugin plugin_;
  double handler_ms_ = 0;  // written by the platform thread, read after Settle
};

class DirectRoute final : public Route {
 public:
  MethodReply Call(Value arguments) override {
    std::optional<MethodReply> reply;
    plugin_.HandleMethodCall(MethodCall{"EncryptFile", std::move(arguments)},
                             std::make_unique<KeptResult>(&reply));
    return reply ? std::move(*reply) : MethodReply{};
  }

 private:
  kelvo::CardWirePlugin plugin_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One call of a middle block by each route per iteration, after a first
// block that starts the file and has the token issue the session key. The
// two routes alternate so that whatever else the machine does weighs on
// both alike; the time reported is the channel route's.
void BM_EncryptFileCall(benchmark::State& state) {
  const kelvo::bench::TokenSession session;
  if (!session.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  ChannelRoute channel;
  DirectRoute direct;
  Route* const routes[] = {&channel, &direct};
  const std::string destination = session.folder() + "/out.crypt";
  const Value::Bytes& source = Source();
  if (!AnsweredZero(channel.Call(FileArguments(Value::Bytes(source.begin(), source.begin() + 1024),
                                               destination, kFlagFast | kFlagFirst)))) {
    state.SkipWithError("first block failed");
    return;
  }
  std::vector<double> milliseconds[2];
  std::vector<double> channel_share;  // per call, of the channel route
  std::ptrdiff_t worst[2] = {0, 0};
  for (auto _ : state) {
    for (int r = 0; r < 2; ++r) {
      const std::ptrdiff_t before = kelvo::bench::HeapLive();
      Value arguments = FileArguments(Value::Bytes(source), destination, kFlagFast);
      kelvo::bench::ResetHeapPeak();
      const auto start = std::chrono::steady_clock::now();
      const MethodReply reply = routes[r]->Call(std::move(arguments));
      const std::chrono::duration<double, std::milli> took =
          std::chrono::steady_clock::now() - start;
      if (!AnsweredZero(reply)) {
        state.SkipWithError("block failed");
        return;
      }
      routes[r]->Settle();
      worst[r] = std::max(worst[r], kelvo::bench::HeapPeak() - before);
      milliseconds[r].push_back(took.count());
      if (routes[r] == &channel) {
        channel_share.push_back((took.count() - channel.handler_ms()) / took.count());
      }
    }
    state.SetIterationTime(milliseconds[0].back() / 1000);
  }
  const double through = Median(milliseconds[0]);
  const double alone = Median(milliseconds[1]);
  state.counters["channel_ms"] = through;
  state.counters["direct_ms"] = alone;
  state.counters["share_pct"] = 100 * Median(channel_share);
  state.counters["peak_blocks"] = static_cast<double>(worst[0]) / kBlock;
  state.counters["direct_peak_blocks"] = static_cast<double>(worst[1]) / kBlock;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}
BENCHMARK(BM_EncryptFileCall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// Console output as usual, plus the figures of each run for the summary.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) {
        continue;
      }
      for (const auto& [name, counter] : run.counters) {
        figures_[name].push_back(counter.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median over the repetitions; 0 when never measured.
  double Median(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() ? 0 : ::Median(found->second);
  }
  double Max(const std::string& name) const {
    const auto found = figures_.find(name);
    return found == figures_.end() || found->second.empty()
               ? 0
               : *std::max_element(found->second.begin(), found->second.end());
  }

 private:
  std::map<std::string, std::vector<double>> figures_;
};

void PrintSummary(const Collector& collector) {
  const double through = collector.Median("channel_ms");
  if (through == 0) {
    std::printf("channel share not measured\n");
    return;
  }
  const double alone = collector.Median("direct_ms");
  const double share = collector.Median("share_pct");
  std::printf("10 MiB call through the channel %.1f ms; the handler called directly %.1f ms\n",
              through, alone);
  std::printf("channel share of the call: %.1f%% (goal at most 5%%) %s\n", share,
              share <= 5 ? "met" : "NOT MET");
  // The handler's own buffers are the input block and one output buffer;
  // the codec adds its copy of the block: three blocks at most.
  const double peak = collector.Max("peak_blocks");
  std::printf("heap peak of a call through the channel: %.2f blocks (goal at most 3) %s\n", peak,
              peak <= 3.05 ? "met" : "NOT MET");
  std::printf("heap peak of the handler alone: %.2f blocks\n", collector.Max("direct_peak_blocks"));
}

}  // namespace

int main(int argc, char** argv) {
  // As in the application, unless asked to measure the allocator's defaults.
  const char* defaults = std::getenv("KELVO_BENCH_DEFAULT_ALLOCATOR");
  if (defaults == nullptr || *defaults == '\0') {
    kelvo::host::TuneAllocatorForFileBlocks();
  }
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  PrintSummary(collector);
  benchmark::Shutdown();
  return 0;
}
