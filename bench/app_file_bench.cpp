// Files through the application's background worker. The worker gets its
// start message as the workspace sends it, runs the block loop on its own
// thread and client, and the plug-in answers on the platform thread as in
// the host; the final "OK" is awaited on a ReceivePort in this thread's
// event loop. The token is the virtual one in-process (the token layer's
// transmit hook).
//
// - The raw GOST 28147-89 CFB functions on a 10 MiB buffer: the reference.
// - Fast mode, files of 1 MiB, 100 MiB and 1 GiB encrypted and decrypted by
//   the worker: throughput against the raw cipher, the decrypted file
//   compared with the source, and the heap held at the worst moment of a
//   run over what was held before it (every thread, heap_counter.cpp).
// - Token mode, a 256 KiB file by the worker against the same "EncryptFile"
//   calls made straight to the handler on this thread: the host's share is
//   (worker time - handler time) / handler time.
// Each worker run also sums the time its calls spent inside the handler on
// the platform thread, so that the rest (reading, the client, the channel,
// the thread hand-overs) shows on its own. After the runs the program
// prints every figure against its goal.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator_tuning.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "channel/wipe.h"
#include "file_loop.h"
#include "file_worker.h"
#include "heap_counter.h"
#include "kept_result.h"
#include "message_port.h"
#include "rate_collector.h"
#include "token_session.h"

namespace {

using kelvo::bench::RateCollector;
using Clock = std::chrono::steady_clock;
using kelvo::channel::MethodCall;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kBlock = kelvo::app::kFastBlockSize;
constexpr std::int64_t kTokenFile = 256 * 1024;
constexpr double kEncryptGoal = 0.85;
constexpr double kDecryptGoal = 0.70;
constexpr double kHeapGoalMiB = 48;
constexpr double kShareGoalPct = 5;
// A worker run that has not ended by then counts as failed.
constexpr int kLimitMs = 120000;
// Benchmark pass phrase of a throw-away token; nothing here protects anything.
const QString kPassPhrase = QStringLiteral("тестовая фраза");

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  return kelvo::bench::UpperMedian(std::move(values));
}

// Pseudo-random bytes, the stream continuing from `state`.
void Fill(std::uint8_t* data, std::size_t size, std::uint32_t& state) {
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    data[i] = static_cast<std::uint8_t>(state);
  }
}

// ---- The reference: the raw cipher ------------------------------------------

void BM_RawCfb(benchmark::State& state, bool decrypt) {
  std::vector<std::uint8_t> buffer(kBlock);
  std::uint32_t seed = 0x9E3779B9u;
  Fill(buffer.data(), buffer.size(), seed);
  std::uint8_t key[32];
  Fill(key, sizeof key, seed);
  std::uint32_t schedule[8];
  g2814789_set_key(schedule, key, 32);
  std::uint8_t reg[8] = {};
  for (auto _ : state) {
    if (decrypt) {
      gost_decrypt_cfb(schedule, reg, buffer.data(), static_cast<std::uint32_t>(kBlock));
    } else {
      gost_encrypt_cfb(schedule, reg, buffer.data(), static_cast<std::uint32_t>(kBlock));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBlock);
}
BENCHMARK_CAPTURE(BM_RawCfb, encrypt, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_RawCfb, decrypt, true)->Unit(benchmark::kMillisecond)->Repetitions(3);

// ---- The application's side -------------------------------------------------

// CardWirePlugin on the platform thread, as the host registers it, with the
// time the file calls spend inside the handler summed there.
class TimedPlugin {
 public:
  TimedPlugin() : channel_(&messenger_, kelvo::kPluginChannelName) {
    channel_.SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<kelvo::channel::MethodResult> result) {
          const auto start = Clock::now();
          plugin_.HandleMethodCall(call, std::move(result));
          const double ms = Ms(Clock::now() - start);
          if (call.method == "EncryptFile" || call.method == "DecryptFile") {
            const std::lock_guard<std::mutex> lock(mutex_);
            handler_ms_ += ms;
            ++calls_;
          }
        });
  }
  kelvo::channel::qt::PlatformMessenger* messenger() { return &messenger_; }

  // The file calls handled and their time inside the handler since the last
  // Take; waits (on the event loop) until `calls` have been counted, since
  // the handler's reply can reach the worker before its time is noted here.
  std::pair<int, double> Take(int calls) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (calls_ >= calls || clock.elapsed() > 1000) {
          return {std::exchange(calls_, 0), std::exchange(handler_ms_, 0)};
        }
      }
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
  }

 private:
  kelvo::channel::qt::PlatformMessenger messenger_;
  kelvo::channel::MethodChannel channel_;
  kelvo::CardWirePlugin plugin_;
  std::mutex mutex_;
  double handler_ms_ = 0;
  int calls_ = 0;
};

// The plug-in and the application's client over it for one benchmark, with
// the virtual token's session.
class Application {
 public:
  Application() {
    if (!session_.ready()) {
      return;
    }
    kelvo::app::setPluginMessenger(plugin_.messenger());
    kelvo::app::renewCardWire();
    ready_ = true;
  }
  ~Application() {
    kelvo::app::stopAllFileWorkers();
    QCoreApplication::processEvents();
    if (ready_) {
      kelvo::app::releaseCardWire();
      kelvo::app::setPluginMessenger(nullptr);
    }
  }
  bool ready() const { return ready_; }
  const std::string& folder() const { return session_.folder(); }
  TimedPlugin& plugin() { return plugin_; }

 private:
  kelvo::bench::TokenSession session_;
  TimedPlugin plugin_;
  bool ready_ = false;
};

struct WorkerRun {
  QString text;   // the worker's final text
  double ms = 0;  // from the start message to the final text
  double handler_ms = 0;
  int calls = 0;
  std::ptrdiff_t peak = 0;  // heap at the worst moment over the level before
};

// One file through a worker, as the workspace starts it, the final text
// awaited on this thread's event loop.
WorkerRun RunWorker(Application& app, const QString& source, const QString& output, bool fast,
                    bool encrypt) {
  namespace key = kelvo::app::worker_key;
  WorkerRun run;
  int progress = 0;
  std::optional<QString> final_text;
  QEventLoop loop;
  kelvo::app::ReceivePort port;
  QObject::connect(&port, &kelvo::app::ReceivePort::received, &loop, [&](const QVariant& message) {
    if (message.userType() == QMetaType::QVariantMap) {
      ++progress;
    } else if (message.userType() == QMetaType::QString) {
      final_text = message.toString();
      loop.quit();
    }
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

  const std::ptrdiff_t before = kelvo::bench::HeapLive();
  kelvo::bench::ResetHeapPeak();
  const auto start = Clock::now();
  QVariantMap message{
      {QLatin1String(key::kPort), QVariant::fromValue(port.sendPort())},
      {QLatin1String(key::kCardWire), kelvo::app::cardWire()->toJson()},
      {QLatin1String(key::kSrcFilePath), source},
      {QLatin1String(key::kDstFileUri), output},
      {QLatin1String(key::kMode), 1},
      // A copy of its own, which the worker wipes when done.
      {QLatin1String(key::kPasPhr), QString(kPassPhrase.constData(), kPassPhrase.size())},
      {QLatin1String(key::kGroupName), QString()},
      {QLatin1String(key::kIsFast), fast},
      {QLatin1String(key::kIsEnc), encrypt},
  };
  kelvo::app::EncryptFileWorker(message);
  if (!final_text) {
    limit.start(kLimitMs);
    loop.exec();
  }
  run.ms = Ms(Clock::now() - start);
  run.peak = kelvo::bench::HeapPeak() - before;
  port.close();
  run.text = final_text.value_or(QStringLiteral("no final text within the limit"));
  std::tie(run.calls, run.handler_ms) = app.plugin().Take(progress);
  return run;
}

// A file of `size` pseudo-random bytes; false when it could not be written.
bool WriteSource(const QString& path, std::int64_t size) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(size, kBlock)));
  std::uint32_t seed = 0x2545F491u;
  for (std::int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kBlock));
    Fill(chunk.data(), n, seed);
    if (file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(n)) !=
        static_cast<qint64>(n)) {
      return false;
    }
    done += static_cast<std::int64_t>(n);
  }
  return true;
}

// Whether the two files hold the same bytes.
bool SameContent(const QString& a, const QString& b) {
  QFile first(a);
  QFile second(b);
  if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
      first.size() != second.size()) {
    return false;
  }
  QByteArray x(kBlock, Qt::Uninitialized);
  QByteArray y(kBlock, Qt::Uninitialized);
  for (;;) {
    const qint64 n = first.read(x.data(), kBlock);
    if (n < 0 || second.read(y.data(), kBlock) != n) {
      return false;
    }
    if (n == 0) {
      return true;
    }
    if (std::memcmp(x.constData(), y.constData(), static_cast<std::size_t>(n)) != 0) {
      return false;
    }
  }
}

// Whether the ciphertext is not the plain text (its first block differs).
bool Enciphered(const QString& plain, const QString& cipher) {
  QFile p(plain);
  QFile c(cipher);
  if (!p.open(QIODevice::ReadOnly) || !c.open(QIODevice::ReadOnly) || c.size() <= p.size()) {
    return false;
  }
  return p.read(1024) != c.read(1024);
}

struct FastFigures {
  double encrypt_mbps = 0;
  double decrypt_mbps = 0;
  // The same bytes over the time the worker's calls spent inside the
  // handler: what the native side alone achieved.
  double encrypt_handler_mbps = 0;
  double decrypt_handler_mbps = 0;
  double peak_mib = 0;
};
std::map<std::int64_t, FastFigures> g_fast;

// Per iteration the file is encrypted and its ciphertext decrypted by the
// worker, the output compared with the source; the time reported is the
// encryption's.
void BM_FastFileThroughWorker(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  Application app;
  if (!app.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  const QString folder = QString::fromStdString(app.folder());
  const QString plain = folder + QStringLiteral("/plain.bin");
  const QString cipher = folder + QStringLiteral("/plain.bin.crypt");
  const QString copy = folder + QStringLiteral("/copy.bin");
  if (!WriteSource(plain, size)) {
    state.SkipWithError("the source file could not be written");
    return;
  }
  std::vector<double> encrypt_ms, decrypt_ms, encrypt_handler, decrypt_handler;
  std::ptrdiff_t peak = 0;
  for (auto _ : state) {
    const WorkerRun encrypted = RunWorker(app, plain, cipher, true, true);
    if (encrypted.text != QLatin1String(kelvo::app::kWorkerOk) || !Enciphered(plain, cipher)) {
      state.SkipWithError(("encryption: " + encrypted.text.toStdString()).c_str());
      break;
    }
    const WorkerRun decrypted = RunWorker(app, cipher, copy, true, false);
    if (decrypted.text != QLatin1String(kelvo::app::kWorkerOk)) {
      state.SkipWithError(("decryption: " + decrypted.text.toStdString()).c_str());
      break;
    }
    if (!SameContent(plain, copy)) {
      state.SkipWithError("the decrypted file differs from the source");
      break;
    }
    QFile::remove(cipher);
    QFile::remove(copy);
    encrypt_ms.push_back(encrypted.ms);
    decrypt_ms.push_back(decrypted.ms);
    encrypt_handler.push_back(encrypted.handler_ms);
    decrypt_handler.push_back(decrypted.handler_ms);
    peak = std::max({peak, encrypted.peak, decrypted.peak});
    state.SetIterationTime(encrypted.ms / 1000);
  }
  QFile::remove(plain);
  QFile::remove(cipher);
  QFile::remove(copy);
  if (encrypt_ms.empty()) {
    return;
  }
  FastFigures f;
  f.encrypt_mbps = static_cast<double>(size) / 1e3 / Median(encrypt_ms);
  f.decrypt_mbps = static_cast<double>(size) / 1e3 / Median(decrypt_ms);
  f.encrypt_handler_mbps = static_cast<double>(size) / 1e3 / Median(encrypt_handler);
  f.decrypt_handler_mbps = static_cast<double>(size) / 1e3 / Median(decrypt_handler);
  f.peak_mib = static_cast<double>(peak) / kMiB;
  g_fast[size] = f;
  state.counters["enc_MBps"] = f.encrypt_mbps;
  state.counters["dec_MBps"] = f.decrypt_mbps;
  state.counters["peak_MiB"] = f.peak_mib;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_FastFileThroughWorker)
    ->Arg(1 * kMiB)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FastFileThroughWorker)
    ->Arg(100 * kMiB)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FastFileThroughWorker)
    ->Arg(1024 * kMiB)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The token-mode "EncryptFile" calls of a whole file straight to the
// handler on this thread, 1024-byte blocks with the loop's flags; the time
// inside the handler, or nothing when a call failed.
std::optional<double> DirectTokenFile(kelvo::CardWirePlugin& plugin, const QByteArray& source,
                                      const std::string& output) {
  std::string phrase = kPassPhrase.toStdString();
  std::optional<double> total;
  double ms = 0;
  for (qint64 offset = 0;; offset += kelvo::app::kTokenBlockSize) {
    const qint64 n = std::min<qint64>(kelvo::app::kTokenBlockSize, source.size() - offset);
    const bool last = n < kelvo::app::kTokenBlockSize;
    const std::int32_t flag =
        (offset == 0 ? kelvo::app::kFlagFirst : 0) | (last ? kelvo::app::kFlagLast : 0);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.constData() + offset);
    Value::Map arguments;
    arguments.emplace_back(Value("enc_buf"), Value(Value::Bytes(bytes, bytes + n)));
    arguments.emplace_back(Value("dst_file"), Value(output));
    arguments.emplace_back(Value("mode"), Value(std::int32_t{1}));
    arguments.emplace_back(Value("pas_phr"), Value(phrase));
    arguments.emplace_back(Value("group_name"), Value(""));
    arguments.emplace_back(Value("flag"), Value(flag));
    MethodCall call{"EncryptFile", Value(std::move(arguments))};
    std::optional<MethodReply> reply;
    const auto start = Clock::now();
    plugin.HandleMethodCall(call, std::make_unique<kelvo::bench::KeptResult>(&reply));
    ms += Ms(Clock::now() - start);
    kelvo::channel::WipeTexts(call.arguments);
    const auto* success = reply ? std::get_if<MethodSuccess>(&*reply) : nullptr;
    if (success == nullptr || success->result.as_int32() == nullptr ||
        *success->result.as_int32() != 0) {
      break;
    }
    if (last) {
      total = ms;
      break;
    }
  }
  kelvo::channel::WipeBytes(phrase.data(), phrase.size());
  return total;
}

struct TokenFigures {
  double worker_ms = 0;
  double worker_handler_ms = 0;  // the worker's calls inside the handler
  double direct_ms = 0;
  double share_pct = 0;
};
std::optional<TokenFigures> g_token;

// Per iteration the file goes through the worker, then the same calls go
// straight to the handler; the ciphertexts must have the same size, and the
// worker's decrypts (by a worker, untimed, once) to the source.
void BM_TokenFileThroughWorker(benchmark::State& state) {
  Application app;
  if (!app.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  const QString folder = QString::fromStdString(app.folder());
  const QString plain = folder + QStringLiteral("/token.bin");
  const QString cipher = folder + QStringLiteral("/token.bin.crypt");
  const QString direct_cipher = folder + QStringLiteral("/direct.bin.crypt");
  const QString copy = folder + QStringLiteral("/token-copy.bin");
  QFile source_file(plain);
  if (!WriteSource(plain, kTokenFile) || !source_file.open(QIODevice::ReadOnly)) {
    state.SkipWithError("the source file could not be written");
    return;
  }
  const QByteArray source = source_file.readAll();
  source_file.close();
  kelvo::CardWirePlugin direct;
  std::vector<double> worker, worker_handler, handler, share;
  bool checked = false;
  for (auto _ : state) {
    const WorkerRun run = RunWorker(app, plain, cipher, false, true);
    if (run.text != QLatin1String(kelvo::app::kWorkerOk) || !Enciphered(plain, cipher)) {
      state.SkipWithError(("token-mode encryption: " + run.text.toStdString()).c_str());
      break;
    }
    const std::optional<double> alone =
        DirectTokenFile(direct, source, direct_cipher.toStdString());
    if (!alone || QFile(direct_cipher).size() != QFile(cipher).size()) {
      state.SkipWithError("the direct EncryptFile calls failed");
      break;
    }
    if (!checked) {
      const WorkerRun back = RunWorker(app, cipher, copy, false, false);
      if (back.text != QLatin1String(kelvo::app::kWorkerOk) || !SameContent(plain, copy)) {
        state.SkipWithError("the token-mode ciphertext does not decrypt to the source");
        break;
      }
      checked = true;
    }
    worker.push_back(run.ms);
    worker_handler.push_back(run.handler_ms);
    handler.push_back(*alone);
    share.push_back(100 * (run.ms - *alone) / *alone);
    state.SetIterationTime(run.ms / 1000);
  }
  for (const QString& path : {plain, cipher, direct_cipher, copy}) {
    QFile::remove(path);
  }
  if (worker.empty()) {
    return;
  }
  TokenFigures f;
  f.worker_ms = Median(worker);
  f.worker_handler_ms = Median(worker_handler);
  f.direct_ms = Median(handler);
  f.share_pct = Median(share);
  g_token = f;
  state.counters["worker_ms"] = f.worker_ms;
  state.counters["direct_ms"] = f.direct_ms;
  state.counters["share_pct"] = f.share_pct;
}
BENCHMARK(BM_TokenFileThroughWorker)
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// ---- The summary --------------------------------------------------------------

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

void PrintSummary(const RateCollector& rates) {
  const double raw_encrypt = rates.Rate("BM_RawCfb/encrypt") / 1e6;
  const double raw_decrypt = rates.Rate("BM_RawCfb/decrypt") / 1e6;
  std::printf("\nraw CFB on 10 MiB: encryption %.1f MB/s, decryption %.1f MB/s\n", raw_encrypt,
              raw_decrypt);
  if (raw_encrypt > 0 && raw_decrypt > 0 && !g_fast.empty()) {
    std::printf(
        "fast mode through the worker in MB/s, of raw in %% (goals %.0f%% and %.0f%%); in "
        "brackets the same bytes over the time spent inside the handler:\n",
        100 * kEncryptGoal, 100 * kDecryptGoal);
    for (const auto& [size, f] : g_fast) {
      const double enc = f.encrypt_mbps / raw_encrypt;
      const double dec = f.decrypt_mbps / raw_decrypt;
      std::printf(
          "%5lld MiB  encryption %6.1f [%6.1f] %5.1f%% %-7s  decryption %6.1f [%6.1f] "
          "%5.1f%% %-7s  heap %5.1f MiB %s\n",
          static_cast<long long>(size / kMiB), f.encrypt_mbps, f.encrypt_handler_mbps, 100 * enc,
          Verdict(enc >= kEncryptGoal), f.decrypt_mbps, f.decrypt_handler_mbps, 100 * dec,
          Verdict(dec >= kDecryptGoal), f.peak_mib, Verdict(f.peak_mib < kHeapGoalMiB));
    }
    // A file shorter than a block holds less; among the files of at least
    // one block the peak must not grow by as much as a block.
    std::optional<double> first_peak;
    double growth = 0;
    for (const auto& [size, f] : g_fast) {
      if (size >= kBlock) {
        if (!first_peak) {
          first_peak = f.peak_mib;
        }
        growth = f.peak_mib - *first_peak;
      }
    }
    std::printf(
        "heap peak goal below %.0f MiB; growth from the smallest to the largest file of at least "
        "one block: %+.1f MiB %s\n",
        kHeapGoalMiB, growth, Verdict(growth < static_cast<double>(kBlock) / kMiB));
  } else {
    std::printf("fast mode through the worker not measured\n");
  }
  if (g_token) {
    const TokenFigures& f = *g_token;
    std::printf(
        "token mode, %lld KiB: worker %.1f ms (its calls inside the handler %.1f ms), the same "
        "calls straight to the handler %.1f ms\n",
        static_cast<long long>(kTokenFile / 1024), f.worker_ms, f.worker_handler_ms, f.direct_ms);
    std::printf("host's share: %.1f%% of the handler's time (goal at most %.0f%%) %s\n",
                f.share_pct, kShareGoalPct, Verdict(f.share_pct <= kShareGoalPct));
  } else {
    std::printf("token mode through the worker not measured\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  kelvo::host::TuneAllocatorForFileBlocks();
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  RateCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  benchmark::Shutdown();
  return 0;
}
