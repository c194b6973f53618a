// What a fast-mode "EncryptFile" call with a 10 MiB block costs: through
// the plug-in channel and the platform thread to CardWirePlugin, which
// enciphers the block with the session key and appends it to the output
// file; and the same for a "DecryptFile" call that deciphers a 10 MiB block
// of a file the run has encrypted first. Both are set against the raw CFB
// cipher (gost_encrypt_cfb, gost_decrypt_cfb) over the same 10 MiB in the
// same run: whatever the call adds (copies, the checksum, allocation, the
// channel, the file write) shows as the call's rate falling below the
// cipher's. The channel's share of a call is its time less the time spent inside
// the handler on the platform thread (so: encoding, hand-over, decoding and
// the reply). The same handler called directly on this thread is timed too,
// for comparison. Each call also records the most heap it held at its worst
// moment beyond what was held before its arguments were built, across all
// threads, counted by heap_counter.cpp. After the runs the program prints the
// share, the peaks in blocks and the calls' rates against the raw cipher's,
// against their goals.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator_tuning.h"
#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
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
constexpr std::int32_t kFlagLast = 0x200;
// The first block of each file: small, so that a middle block of 10 MiB is
// what the timed calls carry.
constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kHeader = 48;
constexpr std::size_t kTrailer = 4;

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

// The arguments of one "EncryptFile" or "DecryptFile" call, as the client
// sends them.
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
  virtual MethodReply Call(const char* method, Value arguments) = 0;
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
          if (call.method == timed_method_) {
            handler_ms_ =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
          }
        });
  }
  // Waits on this thread's event loop for the reply, as a screen's
  // coroutine would.
  MethodReply Call(const char* method, Value arguments) override {
    timed_method_ = method;
    return CallAndWait(method, std::move(arguments));
  }
  // The reply comes back while the platform thread is still releasing the
  // call's buffers; a second call, handled strictly after the first, has its
  // reply only once that is done.
  void Settle() override { CallAndWait("Settle", Value()); }
  // The time the last file call spent in the handler; read after Settle.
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
  // The method of the last call, set before the call goes out.
  std::string timed_method_;
  double handler_ms_ = 0;  // written by the platform thread, read after Settle
};

class DirectRoute final : public Route {
 public:
  MethodReply Call(const char* method, Value arguments) override {
    std::optional<MethodReply> reply;
    plugin_.HandleMethodCall(MethodCall{method, std::move(arguments)},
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

// The raw CFB cipher over a copy of `block`, in place, with the key schedule
// set up as the token layer does per call: the time the calls are held to.
// Only the cipher is timed, not the copy.
double RawCipherMs(bool encipher, const Value::Bytes& block) {
  Value::Bytes data(block);
  std::uint8_t key[32];
  std::memcpy(key, Source().data(), sizeof key);
  std::uint8_t reg[8] = {};
  std::uint32_t schedule[8];
  const auto start = std::chrono::steady_clock::now();
  g2814789_set_key(schedule, key, static_cast<std::int32_t>(sizeof key));
  if (encipher) {
    gost_encrypt_cfb(schedule, reg, data.data(), static_cast<std::uint32_t>(data.size()));
  } else {
    gost_decrypt_cfb(schedule, reg, data.data(), static_cast<std::uint32_t>(data.size()));
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  benchmark::DoNotOptimize(data.data());
  return took.count();
}

// The timed middle-block calls of one benchmark: per route (0: through the
// channel, 1: direct) the call times and the most heap a call held, the
// channel's share of its calls, and the raw cipher per iteration.
struct CallTimes {
  std::vector<double> milliseconds[2];
  std::vector<double> channel_share;
  std::vector<double> raw;   // the raw cipher, per iteration
  std::vector<double> rate;  // raw time over the channel call's
  std::ptrdiff_t worst[2] = {0, 0};

  // Makes one timed call by route r with the arguments `make` builds (the
  // heap they take counts); false when it did not answer 0.
  template <class MakeArguments>
  bool Call(Route& route, int r, const ChannelRoute& channel, const char* method,
            MakeArguments make) {
    const std::ptrdiff_t before = kelvo::bench::HeapLive();
    Value arguments = make();
    kelvo::bench::ResetHeapPeak();
    const auto start = std::chrono::steady_clock::now();
    const MethodReply reply = route.Call(method, std::move(arguments));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!AnsweredZero(reply)) {
      return false;
    }
    route.Settle();
    worst[r] = std::max(worst[r], kelvo::bench::HeapPeak() - before);
    milliseconds[r].push_back(took.count());
    if (&route == &channel) {
      channel_share.push_back((took.count() - channel.handler_ms()) / took.count());
    }
    return true;
  }

  // The medians as the run's counters: raw_<what>_ms and <what>_rate_pct,
  // the others named after `prefix`.
  void Report(benchmark::State& state, const std::string& what, const std::string& prefix) const {
    state.counters["raw_" + what + "_ms"] = Median(raw);
    state.counters[what + "_rate_pct"] = 100 * Median(rate);
    state.counters[prefix + "channel_ms"] = Median(milliseconds[0]);
    state.counters[prefix + "direct_ms"] = Median(milliseconds[1]);
    state.counters[prefix + "share_pct"] = 100 * Median(channel_share);
    state.counters[prefix + "peak_blocks"] = static_cast<double>(worst[0]) / kBlock;
    state.counters[prefix + "direct_peak_blocks"] = static_cast<double>(worst[1]) / kBlock;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
  }

  // Records the raw cipher's time of this iteration.
  void Raw(benchmark::State& state, double raw_ms) {
    raw.push_back(raw_ms);
    rate.push_back(raw.back() / milliseconds[0].back());
    state.SetIterationTime(milliseconds[0].back() / 1000);
  }
};

// One call of a middle block by each route per iteration, after a first
// block that starts the file and has the token issue the session key. The
// two routes and the raw cipher over the same block alternate so that
// whatever else the machine does weighs on all alike; the time reported is
// the channel route's.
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
  if (!AnsweredZero(channel.Call(
          "EncryptFile", FileArguments(Value::Bytes(source.begin(), source.begin() + kFirstBlock),
                                       destination, kFlagFast | kFlagFirst)))) {
    state.SkipWithError("first block failed");
    return;
  }
  CallTimes times;
  for (auto _ : state) {
    for (int r = 0; r < 2; ++r) {
      if (!times.Call(*routes[r], r, channel, "EncryptFile", [&] {
            return FileArguments(Value::Bytes(source), destination, kFlagFast);
          })) {
        state.SkipWithError("block failed");
        return;
      }
    }
    times.Raw(state, RawCipherMs(true, source));
  }
  times.Report(state, "enc", "");
}
BENCHMARK(BM_EncryptFileCall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The file the decryption calls read: the source's first kFirstBlock bytes
// and then the whole source (10 MiB), encrypted in fast mode by the plug-in
// itself, in three parts as a client sends them back: the first block
// (header and ciphertext), the middle block of 10 MiB, and the last block
// (the CRC trailer).
struct EncryptedFile {
  Value::Bytes first;
  Value::Bytes middle;
  Value::Bytes last;
};

Value::Bytes ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  Value::Bytes bytes(static_cast<std::size_t>(std::max<std::streamoff>(size, 0)));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    bytes.clear();
  }
  return bytes;
}

std::optional<EncryptedFile> EncryptReferenceFile(Route& route, const std::string& path) {
  const Value::Bytes& source = Source();
  const bool written =
      AnsweredZero(route.Call(
          "EncryptFile", FileArguments(Value::Bytes(source.begin(), source.begin() + kFirstBlock),
                                       path, kFlagFast | kFlagFirst))) &&
      AnsweredZero(
          route.Call("EncryptFile", FileArguments(Value::Bytes(source), path, kFlagFast))) &&
      AnsweredZero(
          route.Call("EncryptFile", FileArguments(Value::Bytes(), path, kFlagFast | kFlagLast)));
  route.Settle();
  if (!written) {
    return std::nullopt;
  }
  const Value::Bytes bytes = ReadWhole(path);
  if (bytes.size() != kHeader + kFirstBlock + kBlock + kTrailer) {
    return std::nullopt;
  }
  EncryptedFile file;
  file.first.assign(bytes.begin(), bytes.begin() + kHeader + kFirstBlock);
  file.middle.assign(bytes.begin() + kHeader + kFirstBlock, bytes.end() - kTrailer);
  file.last.assign(bytes.end() - kTrailer, bytes.end());
  return file;
}

// Whether the file at `path` is exactly what was encrypted (the source's
// first kFirstBlock bytes, then the whole source), so that a fast call that
// returns garbage is caught.
bool HoldsSource(const std::string& path) {
  const Value::Bytes bytes = ReadWhole(path);
  const Value::Bytes& source = Source();
  return bytes.size() == kFirstBlock + kBlock &&
         std::equal(source.begin(), source.begin() + kFirstBlock, bytes.begin()) &&
         std::equal(source.begin(), source.end(), bytes.begin() + kFirstBlock);
}

// Per iteration and route: the first block (header and a little data), then
// the timed middle block of 10 MiB, then the last block, whose checksum the
// token layer checks over the whole ciphertext; the decrypted file is then
// compared with the source. Only the middle call is timed, as for
// encryption; the first one has the token restore the session key.
void BM_DecryptFileCall(benchmark::State& state) {
  const kelvo::bench::TokenSession session;
  if (!session.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  ChannelRoute channel;
  DirectRoute direct;
  Route* const routes[] = {&channel, &direct};
  const std::optional<EncryptedFile> file =
      EncryptReferenceFile(direct, session.folder() + "/in.crypt");
  if (!file) {
    state.SkipWithError("the file to decrypt could not be made");
    return;
  }
  const std::string destination = session.folder() + "/out.plain";
  CallTimes times;
  for (auto _ : state) {
    for (int r = 0; r < 2; ++r) {
      if (!AnsweredZero(routes[r]->Call(
              "DecryptFile", FileArguments(Value::Bytes(file->first), destination, kFlagFirst)))) {
        state.SkipWithError("first block failed");
        return;
      }
      routes[r]->Settle();
      if (!times.Call(*routes[r], r, channel, "DecryptFile",
                      [&] { return FileArguments(Value::Bytes(file->middle), destination, 0); })) {
        state.SkipWithError("block failed");
        return;
      }
      if (!AnsweredZero(routes[r]->Call(
              "DecryptFile", FileArguments(Value::Bytes(file->last), destination, kFlagLast)))) {
        state.SkipWithError("last block failed: checksum or write");
        return;
      }
      routes[r]->Settle();
      if (!HoldsSource(destination)) {
        state.SkipWithError("the decrypted file differs from the source");
        return;
      }
    }
    times.Raw(state, RawCipherMs(false, file->middle));
  }
  times.Report(state, "dec", "dec_");
}
BENCHMARK(BM_DecryptFileCall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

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

// A call's rate against the raw cipher's over the same 10 MiB: the median
// over the iterations of the time the cipher took over the time the call
// took. The overhead is what the call adds to the cipher, in milliseconds.
void PrintRate(const char* what, double call_ms, double raw_ms, double pct, double goal_pct) {
  if (call_ms == 0 || raw_ms == 0) {
    std::printf("%s: not measured\n", what);
    return;
  }
  std::printf(
      "%s: %.1f ms, raw cipher %.1f ms, overhead %.1f ms: %.1f%% of the raw rate "
      "(goal at least %.0f%%) %s\n",
      what, call_ms, raw_ms, call_ms - raw_ms, pct, goal_pct, pct >= goal_pct ? "met" : "NOT MET");
}

void PrintDecryptSummary(const Collector& collector) {
  const double through = collector.Median("dec_channel_ms");
  if (through != 0) {
    std::printf(
        "10 MiB DecryptFile through the channel %.1f ms; the handler called directly %.1f ms; "
        "channel share %.1f%%\n",
        through, collector.Median("dec_direct_ms"), collector.Median("dec_share_pct"));
    const double peak = collector.Max("dec_peak_blocks");
    std::printf(
        "heap peak of a DecryptFile call through the channel: %.2f blocks (goal at most 3) %s\n",
        peak, peak <= 3.05 ? "met" : "NOT MET");
    std::printf("heap peak of the DecryptFile handler alone: %.2f blocks\n",
                collector.Max("dec_direct_peak_blocks"));
  }
  PrintRate("fast EncryptFile 10 MiB through the channel", collector.Median("channel_ms"),
            collector.Median("raw_enc_ms"), collector.Median("enc_rate_pct"), 90);
  PrintRate("fast DecryptFile 10 MiB through the channel", through, collector.Median("raw_dec_ms"),
            collector.Median("dec_rate_pct"), 70);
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
  PrintDecryptSummary(collector);
  benchmark::Shutdown();
  return 0;
}
