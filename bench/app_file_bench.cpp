// Files through the application's background worker, each figure beside its
// peer, in one run:
//
// - token mode, a 4 MiB file encrypted and decrypted by the worker beside the
//   command-line tool (`kelvo encrypt-file` / `decrypt-file`, timed as a
//   whole process) on the same virtual token;
// - fast decryption of a 512 MiB file by the worker beside `cp` of the same
//   file and beside the tool;
// - fast encryption of a 128 MiB file by the worker beside the raw serial
//   cipher (GOST 28147-89 CFB over the same number of bytes in 10 MiB
//   pieces, on this thread).
//
// The worker gets its start message as the workspace sends it, runs the
// block loop on its own thread and client, and the plug-in answers on the
// platform thread as in the host; the output is the workspace's OutputFile
// (an unnamed file handed over as /proc/self/fd/N, linked into place at the
// end). A run is timed as the workspace runs it from the creation of the
// output to the committed output (the worker's start, its blocks, the final
// text, one call behind the blocks, the commit); the screen's own steps
// before and after (the reader check, the pause that lets the progress
// dialog draw, the disconnect) are not part of it.
// Each worker run also sums the time its calls spent inside the handler, so
// that the host's own share shows.
//
// The token is a virtual one behind a private pcscd (scripts/pcsc-env.sh),
// reached by this process and by the tool alike, so the bench runs as root;
// it puts itself into a namespace of its own (scripts/pcsc-isolate.sh) so
// that it stands apart from the machine's PC/SC service and other runs. The
// files are on /dev/shm (or KELVO_BENCH_DIR). Every output is checked: the
// worker's ciphertext is decrypted by the tool and the tool's by the worker,
// and every plaintext must equal the source.
//
//   app_file_bench [--rounds=N] [--token-mib=N] [--decrypt-mib=N]
//                  [--encrypt-mib=N] [--only=token|fast]
//
// Runs alternate between the window's path and its peer; the summary gives
// the minimum and the median of each and the ratio of the medians against
// its goal.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "allocator_tuning.h"
#include "bench_isolation.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "channel/qt/platform_messenger.h"
#include "context.h"
#include "file_loop.h"
#include "file_worker.h"
#include "heap_counter.h"
#include "message_port.h"
#include "output_file.h"
#include "pcsc_env.h"
#include "test_secrets.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using kelvo::channel::MethodCall;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kPiece = kelvo::app::kFastBlockSize;
constexpr double kTokenGoal = 0.95;        // of the tool's rate, at least
constexpr double kDecryptCopyGoal = 2.0;   // times cp's time, at most
constexpr double kEncryptRawGoal = 0.97;   // of the raw cipher's rate, at least
// A worker run that has not ended by then counts as failed.
constexpr int kLimitMs = 600000;
constexpr char kIsolatedMark[] = "KELVO_APP_FILE_BENCH_ISOLATED";

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Min(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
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

// ---- Files ------------------------------------------------------------------

bool WriteSource(const std::string& path, std::int64_t size, std::uint32_t seed) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(std::min(size, kPiece)));
  for (std::int64_t done = 0; done < size;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - done, kPiece));
    Fill(chunk.data(), n, seed);
    if (file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<qint64>(n)) !=
        static_cast<qint64>(n)) {
      return false;
    }
    done += static_cast<std::int64_t>(n);
  }
  return true;
}

bool SameContent(const std::string& a, const std::string& b) {
  QFile first(QString::fromStdString(a));
  QFile second(QString::fromStdString(b));
  if (!first.open(QIODevice::ReadOnly) || !second.open(QIODevice::ReadOnly) ||
      first.size() != second.size()) {
    return false;
  }
  QByteArray x(kPiece, Qt::Uninitialized);
  QByteArray y(kPiece, Qt::Uninitialized);
  for (;;) {
    const qint64 n = first.read(x.data(), kPiece);
    if (n < 0 || second.read(y.data(), kPiece) != n) {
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

void Remove(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// ---- Other processes: the tool and cp ------------------------------------------

using kelvo::bench::ProgramDir;

// Runs `argv` to its end, with `secrets` (one per line) readable on
// descriptor 3 when given, its output thrown away; the wall-clock time in
// ms from the start to the exit, or nothing when it failed.
std::optional<double> RunProcess(const std::vector<std::string>& argv,
                                 const std::string& secrets = {}) {
  int pipe_fds[2] = {-1, -1};
  if (!secrets.empty() && ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (pipe_fds[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 3);
  }
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[0] >= 0) {
    ::close(pipe_fds[0]);
    // A few dozen bytes: the pipe takes them without blocking.
    const bool written =
        ::write(pipe_fds[1], secrets.data(), secrets.size()) == static_cast<ssize_t>(secrets.size());
    ::close(pipe_fds[1]);
    if (!written && spawned == 0) {
      ::kill(pid, SIGTERM);
    }
  }
  if (spawned != 0) {
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double ms = Ms(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return ms;
}

std::string ToolSecrets() {
  return std::string(kelvo::test::secrets::kPin) + "\n" + kelvo::test::secrets::kPhrase + "\n";
}

std::optional<double> Tool(const std::string& command, const std::string& in,
                           const std::string& out, bool fast = false) {
  std::vector<std::string> argv{ProgramDir() + "/../cli/kelvo", command, in, out,
                                "--secrets-fd", "3"};
  if (fast) {
    argv.emplace_back("--fast");
  }
  Remove(out);
  return RunProcess(argv, ToolSecrets());
}

// ---- The application's side ---------------------------------------------------

// CardWirePlugin on the platform thread, as the host registers it, with the
// time the file calls spend inside the handler summed there.
class TimedPlugin {
 public:
  TimedPlugin() : channel_(&messenger_, kelvo::kPluginChannelName) {
    channel_.SetMethodCallHandler(
        [this](const MethodCall& call, std::unique_ptr<kelvo::channel::MethodResult> result) {
          const auto start = Clock::now();
          plugin_.HandleMethodCall(call, std::move(result));
          const auto end = Clock::now();
          if (call.method == "EncryptFile" || call.method == "DecryptFile") {
            const std::lock_guard<std::mutex> lock(mutex_);
            handler_ms_ += Ms(end - start);
            if (calls_ > 0) {
              idle_ms_ += Ms(start - last_end_);
            } else {
              first_start_ = start;
            }
            last_end_ = end;
            ++calls_;
          }
        });
  }
  kelvo::channel::qt::PlatformMessenger* messenger() { return &messenger_; }

  struct Times {
    double handler_ms = 0;  // inside the handler
    double idle_ms = 0;     // between the end of one file call and the start of the next
    int calls = 0;
    Clock::time_point first_start;  // of the first file call
    Clock::time_point last_end;     // of the last one
  };
  // The figures since the last Take: a call queued behind the file calls
  // must have been answered first, since a reply reaches its sender before
  // the call's time is noted here.
  Times Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    Times times{handler_ms_, idle_ms_, calls_, first_start_, last_end_};
    handler_ms_ = 0;
    idle_ms_ = 0;
    calls_ = 0;
    return times;
  }

 private:
  kelvo::channel::qt::PlatformMessenger messenger_;
  kelvo::channel::MethodChannel channel_;
  kelvo::CardWirePlugin plugin_;
  std::mutex mutex_;
  double handler_ms_ = 0;
  double idle_ms_ = 0;
  Clock::time_point first_start_;
  Clock::time_point last_end_;
  int calls_ = 0;
};

struct WorkerRun {
  QString text;           // the worker's final text, or why there was none
  double ms = 0;          // from the start message to the committed output
  double handler_ms = 0;  // its calls inside the handler
  double idle_ms = 0;     // the platform thread between its calls
  double before_ms = 0;   // from the start to the first call in the handler
  double after_ms = 0;    // from the end of the last call to the committed output
  int calls = 0;
  std::ptrdiff_t peak = 0;
};

// One file through a worker as the workspace runs it: an OutputFile for
// the chosen path, the worker started on its temporary path, the final text
// awaited on this thread's event loop, then the commit.
// The token as the window's guard leaves it before a run: connected, the PIN
// verified (the tool's runs in between have sessions of their own). On this
// thread while no worker runs, so the platform thread does not touch the
// token layer meanwhile.
bool TokenReady() {
  if (CheckCurrentReader() == 0 && VerifyPIN(nullptr, 0) == 0) {
    return true;
  }
  return ConnectToKelvo(nullptr, 1) == 0 && VerifyPIN(kelvo::test::secrets::kPin, 0) == 0;
}

WorkerRun RunWorker(TimedPlugin& plugin, const std::string& source, const std::string& output,
                    bool fast, bool encrypt) {
  namespace key = kelvo::app::worker_key;
  WorkerRun run;
  if (!TokenReady()) {
    run.text = QStringLiteral("the token is not ready");
    return run;
  }
  Remove(output);
  std::optional<QString> final_text;
  QEventLoop loop;
  kelvo::app::ReceivePort port;
  QObject::connect(&port, &kelvo::app::ReceivePort::received, &loop, [&](const QVariant& message) {
    if (message.userType() == QMetaType::QString) {
      final_text = message.toString();
      loop.quit();
    }
  });
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);

  plugin.Take();
  const std::ptrdiff_t before = kelvo::bench::HeapLive();
  kelvo::bench::ResetHeapPeak();
  const auto start = Clock::now();
  kelvo::app::OutputFile out;
  if (!out.create(QString::fromStdString(output), QString::fromStdString(source))) {
    run.text = QStringLiteral("the output could not be created");
    return run;
  }
  const QString phrase = QString::fromUtf8(kelvo::test::secrets::kPhrase);
  QVariantMap message{
      {QLatin1String(key::kPort), QVariant::fromValue(port.sendPort())},
      {QLatin1String(key::kCardWire), kelvo::app::cardWire()->toJson()},
      {QLatin1String(key::kSrcFilePath), QString::fromStdString(source)},
      {QLatin1String(key::kDstFileUri), out.temporaryPath()},
      {QLatin1String(key::kMode), 1},
      {QLatin1String(key::kPasPhr), phrase},
      {QLatin1String(key::kGroupName), QString()},
      {QLatin1String(key::kIsFast), fast},
      {QLatin1String(key::kIsEnc), encrypt},
  };
  kelvo::app::EncryptFileWorker(message);
  if (!final_text) {
    limit.start(kLimitMs);
    loop.exec();
  }
  port.close();
  run.text = final_text.value_or(QStringLiteral("no final text within the limit"));
  // As the workspace does before the commit: one call behind the worker's
  // blocks, answered once the last of them is done with (and its time
  // noted here).
  QCoro::waitFor(kelvo::app::awaitEarlierTokenCalls());
  if (run.text == QLatin1String(kelvo::app::kWorkerOk) && !out.commit()) {
    run.text = QStringLiteral("the output could not be committed");
  }
  const auto end = Clock::now();
  run.ms = Ms(end - start);
  run.peak = kelvo::bench::HeapPeak() - before;
  const TimedPlugin::Times times = plugin.Take();
  run.handler_ms = times.handler_ms;
  run.idle_ms = times.idle_ms;
  run.calls = times.calls;
  if (times.calls > 0) {
    run.before_ms = Ms(times.first_start - start);
    run.after_ms = Ms(end - times.last_end);
  }
  return run;
}

// ---- Figures ----------------------------------------------------------------------

struct Series {
  std::vector<double> ms;
  void Add(double value) { ms.push_back(value); }
  double MinMs() const { return Min(ms); }
  double MedianMs() const { return Median(ms); }
};

void PrintSeries(const char* name, const Series& s, std::int64_t bytes) {
  const double mb = static_cast<double>(bytes) / 1e6;
  std::printf("  %-38s min %9.1f ms  median %9.1f ms  (%8.2f MB/s at the median)\n", name,
              s.MinMs(), s.MedianMs(), s.MedianMs() > 0 ? mb / (s.MedianMs() / 1000) : 0);
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "app_file_bench: %s\n", what.c_str());
  return false;
}

struct Options {
  int rounds = 3;
  std::int64_t token_bytes = 4 * kMiB;
  std::int64_t decrypt_bytes = 512 * kMiB;
  std::int64_t encrypt_bytes = 128 * kMiB;
  bool token = true;
  bool fast = true;
};

bool TokenMode(TimedPlugin& plugin, const Options& options, const std::string& dir) {
  const std::string plain = dir + "/token.bin";
  const std::string by_worker = dir + "/token.worker.crypt";
  const std::string by_tool = dir + "/token.tool.crypt";
  const std::string back_worker = dir + "/token.worker.back";
  const std::string back_tool = dir + "/token.tool.back";
  if (!WriteSource(plain, options.token_bytes, 0x2545F491u)) {
    return Fail("the token-mode source could not be written");
  }
  Series worker_enc, tool_enc, worker_dec, tool_dec;
  std::vector<double> enc_handler, dec_handler, enc_idle, dec_idle;
  int enc_calls = 0, dec_calls = 0;
  for (int round = 0; round < options.rounds; ++round) {
    const WorkerRun enc = RunWorker(plugin, plain, by_worker, false, true);
    if (enc.text != QLatin1String(kelvo::app::kWorkerOk)) {
      return Fail("token-mode encryption by the worker: " + enc.text.toStdString());
    }
    const auto tool_e = Tool("encrypt-file", plain, by_tool);
    if (!tool_e) {
      return Fail("token-mode encryption by the tool failed");
    }
    // Each decrypts the other's ciphertext.
    const WorkerRun dec = RunWorker(plugin, by_tool, back_worker, false, false);
    if (dec.text != QLatin1String(kelvo::app::kWorkerOk)) {
      return Fail("token-mode decryption by the worker: " + dec.text.toStdString());
    }
    const auto tool_d = Tool("decrypt-file", by_worker, back_tool);
    if (!tool_d) {
      return Fail("token-mode decryption by the tool failed");
    }
    if (!SameContent(plain, back_worker) || !SameContent(plain, back_tool)) {
      return Fail("a token-mode round trip does not give the source back");
    }
    worker_enc.Add(enc.ms);
    tool_enc.Add(*tool_e);
    worker_dec.Add(dec.ms);
    tool_dec.Add(*tool_d);
    enc_handler.push_back(enc.handler_ms);
    dec_handler.push_back(dec.handler_ms);
    enc_idle.push_back(enc.idle_ms);
    dec_idle.push_back(dec.idle_ms);
    enc_calls = enc.calls;
    dec_calls = dec.calls;
    std::printf("token mode round %d: encryption worker %.0f ms, tool %.0f ms; decryption worker "
                "%.0f ms, tool %.0f ms\n",
                round + 1, enc.ms, *tool_e, dec.ms, *tool_d);
    std::fflush(stdout);
  }
  for (const std::string& path : {plain, by_worker, by_tool, back_worker, back_tool}) {
    Remove(path);
  }
  const double enc = tool_enc.MedianMs() / worker_enc.MedianMs();
  const double dec = tool_dec.MedianMs() / worker_dec.MedianMs();
  std::printf("\ntoken mode, %lld KiB file, %d rounds (rate = the tool's time / the worker's):\n",
              static_cast<long long>(options.token_bytes / 1024), options.rounds);
  PrintSeries("encryption, worker", worker_enc, options.token_bytes);
  PrintSeries("encryption, kelvo encrypt-file", tool_enc, options.token_bytes);
  PrintSeries("decryption, worker", worker_dec, options.token_bytes);
  PrintSeries("decryption, kelvo decrypt-file", tool_dec, options.token_bytes);
  std::printf("  the worker's calls inside the handler (median): encryption %.1f ms in %d calls, "
              "decryption %.1f ms in %d calls;\n  the platform thread idle between them: "
              "encryption %.1f ms, decryption %.1f ms\n",
              Median(enc_handler), enc_calls, Median(dec_handler), dec_calls, Median(enc_idle),
              Median(dec_idle));
  std::printf("  encryption: %.3f of the tool's rate (goal at least %.2f) %s\n", enc, kTokenGoal,
              Verdict(enc >= kTokenGoal));
  std::printf("  decryption: %.3f of the tool's rate (goal at least %.2f) %s\n", dec, kTokenGoal,
              Verdict(dec >= kTokenGoal));
  return true;
}

// The raw serial cipher over `bytes` in 10 MiB pieces of one buffer.
double RawEncryptMs(std::int64_t bytes) {
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kPiece));
  std::uint32_t seed = 0x9E3779B9u;
  Fill(buffer.data(), buffer.size(), seed);
  std::uint8_t key[32];
  Fill(key, sizeof key, seed);
  std::uint32_t schedule[8];
  g2814789_set_key(schedule, key, 32);
  std::uint8_t reg[8] = {};
  const auto start = Clock::now();
  for (std::int64_t done = 0; done < bytes; done += kPiece) {
    const auto n = static_cast<std::uint32_t>(std::min(kPiece, bytes - done));
    gost_encrypt_cfb(schedule, reg, buffer.data(), n);
  }
  return Ms(Clock::now() - start);
}

bool FastMode(TimedPlugin& plugin, const Options& options, const std::string& dir) {
  const std::string plain = dir + "/fast.bin";
  const std::string cipher = dir + "/fast.bin.crypt";
  const std::string copied = dir + "/fast.copy";
  const std::string by_worker = dir + "/fast.worker.back";
  const std::string by_tool = dir + "/fast.tool.back";
  const std::string small = dir + "/fast-enc.bin";
  const std::string small_worker = dir + "/fast-enc.worker.crypt";
  const std::string small_back = dir + "/fast-enc.back";
  if (!WriteSource(plain, options.decrypt_bytes, 0x1B873593u) ||
      !WriteSource(small, options.encrypt_bytes, 0x85EBCA6Bu)) {
    return Fail("the fast-mode sources could not be written");
  }
  if (!Tool("encrypt-file", plain, cipher, true)) {
    return Fail("fast encryption by the tool failed");
  }
  Series worker_dec, cp, tool_dec, worker_enc, raw_enc;
  std::vector<double> dec_handler, enc_handler, dec_idle, enc_idle;
  std::ptrdiff_t peak = 0;
  bool checked = false;
  for (int round = 0; round < options.rounds; ++round) {
    Remove(copied);
    const auto copy = RunProcess({"cp", cipher, copied});
    if (!copy) {
      return Fail("cp failed");
    }
    Remove(copied);
    const WorkerRun dec = RunWorker(plugin, cipher, by_worker, true, false);
    if (dec.text != QLatin1String(kelvo::app::kWorkerOk)) {
      return Fail("fast decryption by the worker: " + dec.text.toStdString());
    }
    const auto tool_d = Tool("decrypt-file", cipher, by_tool);
    if (!tool_d) {
      return Fail("fast decryption by the tool failed");
    }
    if (!SameContent(plain, by_worker) || !SameContent(plain, by_tool)) {
      return Fail("a fast decryption does not give the source back");
    }
    Remove(by_worker);
    Remove(by_tool);
    const double raw = RawEncryptMs(options.encrypt_bytes);
    const WorkerRun enc = RunWorker(plugin, small, small_worker, true, true);
    if (enc.text != QLatin1String(kelvo::app::kWorkerOk)) {
      return Fail("fast encryption by the worker: " + enc.text.toStdString());
    }
    if (!checked) {
      if (!Tool("decrypt-file", small_worker, small_back) || !SameContent(small, small_back)) {
        return Fail("the worker's fast ciphertext does not decrypt to the source");
      }
      Remove(small_back);
      checked = true;
    }
    worker_dec.Add(dec.ms);
    cp.Add(*copy);
    tool_dec.Add(*tool_d);
    worker_enc.Add(enc.ms);
    raw_enc.Add(raw);
    dec_handler.push_back(dec.handler_ms);
    enc_handler.push_back(enc.handler_ms);
    dec_idle.push_back(dec.idle_ms);
    enc_idle.push_back(enc.idle_ms);
    peak = std::max({peak, dec.peak, enc.peak});
    std::printf("fast mode round %d: decryption worker %.0f ms (%.0f ms before its first call, "
                "%.0f ms after its last), cp %.0f ms, tool %.0f ms; encryption worker %.0f ms (%.0f "
                "ms before, %.0f ms after), raw cipher %.0f ms\n",
                round + 1, dec.ms, dec.before_ms, dec.after_ms, *copy, *tool_d, enc.ms,
                enc.before_ms, enc.after_ms, raw);
    std::fflush(stdout);
  }
  for (const std::string& path : {plain, cipher, copied, small, small_worker, small_back}) {
    Remove(path);
  }
  const double dec_cp = worker_dec.MedianMs() / cp.MedianMs();
  const double tool_cp = tool_dec.MedianMs() / cp.MedianMs();
  const double enc_raw = raw_enc.MedianMs() / worker_enc.MedianMs();
  std::printf("\nfast decryption, %lld MiB file, %d rounds:\n",
              static_cast<long long>(options.decrypt_bytes / kMiB), options.rounds);
  PrintSeries("worker", worker_dec, options.decrypt_bytes);
  PrintSeries("cp of the encrypted file", cp, options.decrypt_bytes);
  PrintSeries("kelvo decrypt-file", tool_dec, options.decrypt_bytes);
  std::printf("  the worker's calls inside the handler (median) %.1f ms, the platform thread idle "
              "between them %.1f ms\n",
              Median(dec_handler), Median(dec_idle));
  std::printf("  worker: %.2fx cp's time (goal at most %.1fx) %s; the tool %.2fx cp\n", dec_cp,
              kDecryptCopyGoal, Verdict(dec_cp <= kDecryptCopyGoal), tool_cp);
  std::printf("\nfast encryption, %lld MiB file, %d rounds:\n",
              static_cast<long long>(options.encrypt_bytes / kMiB), options.rounds);
  PrintSeries("worker", worker_enc, options.encrypt_bytes);
  PrintSeries("raw serial cipher, same bytes", raw_enc, options.encrypt_bytes);
  std::printf("  the worker's calls inside the handler (median) %.1f ms, the platform thread idle "
              "between them %.1f ms\n",
              Median(enc_handler), Median(enc_idle));
  std::printf("  worker: %.3f of the raw cipher's rate (goal at least %.2f) %s\n", enc_raw,
              kEncryptRawGoal, Verdict(enc_raw >= kEncryptRawGoal));
  std::printf("  heap held at the worst moment of a fast run: %.1f MiB\n",
              static_cast<double>(peak) / kMiB);
  return true;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* name) -> std::optional<long long> {
      const std::string prefix = std::string(name) + "=";
      if (arg.rfind(prefix, 0) != 0) {
        return std::nullopt;
      }
      return std::atoll(arg.c_str() + prefix.size());
    };
    if (const auto n = value("--rounds")) {
      options.rounds = static_cast<int>(std::max(1LL, *n));
    } else if (const auto n = value("--token-mib")) {
      options.token_bytes = std::max(1LL, *n) * kMiB;
    } else if (const auto n = value("--decrypt-mib")) {
      options.decrypt_bytes = std::max(1LL, *n) * kMiB;
    } else if (const auto n = value("--encrypt-mib")) {
      options.encrypt_bytes = std::max(1LL, *n) * kMiB;
    } else if (arg == "--only=token") {
      options.fast = false;
    } else if (arg == "--only=fast") {
      options.token = false;
    } else {
      std::fprintf(stderr,
                   "usage: app_file_bench [--rounds=N] [--token-mib=N] [--decrypt-mib=N] "
                   "[--encrypt-mib=N] [--only=token|fast]\n");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    return 2;
  }
  if (!kelvo::bench::EnterIsolation(argc, argv, kIsolatedMark, "app_file_bench")) {
    return 1;
  }
  kelvo::host::TuneAllocatorForFileBlocks();
  QCoreApplication application(argc, argv);
  const std::string build = ProgramDir() + "/..";
  setenv("KELVO_VTOKEN", (build + "/vtoken/kelvo_vtoken").c_str(), 0);
  setenv("PCSC_WAIT", (build + "/tests/pcsc/pcsc_wait").c_str(), 0);
  setenv("PCSC_ENV", KELVO_SOURCE_DIR "/scripts/pcsc-env.sh", 0);
  setenv("PCSC_TEST_DIR", (build + "/bench/app_file_bench.d").c_str(), 0);
  const char* base = std::getenv("KELVO_BENCH_DIR");
  std::string dir = std::string(base != nullptr ? base : "/dev/shm") + "/kelvo_app_file_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("app_file_bench: mkdtemp");
    return 1;
  }

  int status = 1;
  {
    kelvo::test::PcscEnv env("app_file_bench", 36150);
    const std::string state = env.Provision("a", "--protocol t1");
    if (!env.started() || state.empty() || !env.Insert("a", state, 0)) {
      std::fprintf(stderr, "app_file_bench: the virtual token environment did not start\n");
    } else if (ConnectToKelvo(nullptr, 1) != 0 ||
               VerifyPIN(kelvo::test::secrets::kPin, 0) != 0) {
      std::fprintf(stderr, "app_file_bench: no connection to the virtual token\n");
    } else {
      TimedPlugin plugin;
      kelvo::app::setPluginMessenger(plugin.messenger());
      kelvo::app::renewCardWire();
      bool ok = true;
      if (options.token) {
        ok = TokenMode(plugin, options, dir) && ok;
      }
      if (options.fast) {
        ok = FastMode(plugin, options, dir) && ok;
      }
      kelvo::app::stopAllFileWorkers();
      QCoreApplication::processEvents();
      kelvo::app::releaseCardWire();
      kelvo::app::setPluginMessenger(nullptr);
      CloseReader(cur_context.reader);
      status = ok ? 0 : 1;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
