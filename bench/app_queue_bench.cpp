// A queue of 1,000 files of 4 KiB each encrypted in fast mode through the
// workspace, as a user runs it: the folder handed to the window (as a second
// start or the command line would), "Ускоренный" ticked, one pass phrase, the
// main button, until "Готово 1000 из 1000". The token is a virtual one behind
// a private pcscd (scripts/pcsc-env.sh), the application the real widgets on
// Qt's offscreen platform with the real plug-in, as the application tests
// drive it (tests/app/app_harness); the bench puts itself into a namespace of
// its own (scripts/pcsc-isolate.sh) and runs as root. The files are on
// /dev/shm (or KELVO_BENCH_DIR).
//
// Figures, per run:
// - total_s: from the press to the closing dialog (goal ≤ 30 s);
// - token_ms_per_file: the time the worker's file calls ("EncryptFile", one
//   per 4 KiB file in fast mode: it prepares the token and has a session key
//   issued) spent from their send to their answer, which is the token's own
//   commands and the hop to the platform thread;
// - app_ms_per_file: the rest of the total per file, the application's own
//   work around those calls (the worker's thread and client, the temporary
//   output and its commit, the list, the messages) (goal ≤ 10 ms);
// - max_stall_ms: the longest lateness of a 5 ms timer on the UI thread
//   during the run, i.e. the longest the window could not draw a frame
//   (goal ≤ 50 ms); open_ms: the time the window took to take the folder and
//   draw its list of 1,000 entries (one stall of its own, also against 50 ms).
// Every output is checked to stand beside its source with the length of an
// encrypted 4 KiB file; the widget tests check the contents.
//
//   app_queue_bench [--files=N] [benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_driver.h"
#include "app_harness.h"
#include "bench_isolation.h"
#include "card_utils.h"
#include "card_wire/plugin_channel.h"
#include "channel/binary_messenger.h"
#include "channel/method_codec.h"
#include "common_container.h"
#include "file_queue.h"
#include "file_worker.h"
#include "main_page.h"
#include "navigator.h"
#include "settings_store.h"
#include "test_secrets.h"

namespace {

using kelvo::app::test::AppHarness;

constexpr char kIsolatedMark[] = "KELVO_QUEUE_BENCH_ISOLATED";
constexpr int kPort = 36730;
constexpr qint64 kFileSize = 4096;
// A fast-mode file: the 48-byte header, the ciphertext, the 4-byte CRC.
constexpr qint64 kEncryptedSize = kFileSize + 52;
constexpr int kRunWaitMs = 600000;
constexpr int kTickMs = 5;
constexpr double kGoalTotalS = 30;
constexpr double kGoalAppMsPerFile = 10;
constexpr double kGoalStallMs = 50;

int g_files = 1000;
std::string g_folder;
AppHarness* g_harness = nullptr;

using kelvo::bench::ProgramDir;

// Passes every message on and sums, for the worker's file calls, the time
// from the send to the answer (the worker calls from its own thread).
class TimingMessenger final : public kelvo::channel::BinaryMessenger {
 public:
  explicit TimingMessenger(kelvo::channel::BinaryMessenger* next) : next_(next) {}

  void SetHandler(const std::string& channel, Handler handler) override {
    next_->SetHandler(channel, std::move(handler));
  }

  void Send(const std::string& channel, kelvo::channel::Message message,
            Reply on_reply) override {
    if (channel == kelvo::kPluginChannelName) {
      const auto call = kelvo::channel::DecodeMethodCall(message);
      if (call && (call.value->method == "EncryptFile" || call.value->method == "DecryptFile")) {
        auto started = std::make_shared<QElapsedTimer>();
        started->start();
        on_reply = [this, started, reply = std::move(on_reply)](kelvo::channel::Message answer) {
          {
            const QMutexLocker lock(&mutex_);
            nanoseconds_ += started->nsecsElapsed();
            ++calls_;
          }
          if (reply) {
            reply(std::move(answer));
          }
        };
      }
    }
    next_->Send(channel, std::move(message), std::move(on_reply));
  }

  void reset() {
    const QMutexLocker lock(&mutex_);
    nanoseconds_ = 0;
    calls_ = 0;
  }
  double milliseconds() {
    const QMutexLocker lock(&mutex_);
    return static_cast<double>(nanoseconds_) / 1e6;
  }
  int calls() {
    const QMutexLocker lock(&mutex_);
    return calls_;
  }

 private:
  kelvo::channel::BinaryMessenger* next_;
  QMutex mutex_;
  qint64 nanoseconds_ = 0;
  int calls_ = 0;
};

TimingMessenger* g_timing = nullptr;

// The longest lateness of a timer on the UI thread while it runs.
class StallMeter {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      worst_ = std::max(worst_, now - last_ - qint64(kTickMs) * 1000000);
      last_ = now;
    });
  }
  void start() {
    worst_ = 0;
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // The worst lateness in milliseconds, the time since the last tick
  // included.
  double stop() {
    timer_.stop();
    worst_ = std::max(worst_, clock_.nsecsElapsed() - last_ - qint64(kTickMs) * 1000000);
    return static_cast<double>(std::max<qint64>(worst_, 0)) / 1e6;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  qint64 worst_ = 0;
};

// Runs the window's event loop until `condition` holds, as the application
// does: woken at once by the workers' messages (the tests' waitFor sleeps
// between its rounds, which would add its sleeps to every file).
bool RunUntil(const std::function<bool()>& condition, int timeoutMs) {
  if (condition()) {
    return true;
  }
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (condition()) {
      loop.quit();
    }
  });
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  poll.start();
  loop.exec();
  return condition();
}

kelvo::app::CommonContainer* Workspace() {
  auto* page = qobject_cast<kelvo::app::MainPage*>(g_harness->app()->navigator()->top());
  return page != nullptr ? page->currentWorkspace() : nullptr;
}

bool MakeFiles() {
  QByteArray bytes(kFileSize, Qt::Uninitialized);
  for (int i = 0; i < g_files; ++i) {
    for (qint64 j = 0; j < kFileSize; ++j) {
      bytes[j] = static_cast<char>((i * 131 + j * 7) & 0xff);
    }
    QFile file(QString::fromStdString(g_folder) + QStringLiteral("/file%1.bin").arg(i, 4, 10,
                                                                                   QChar('0')));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != kFileSize) {
      return false;
    }
  }
  return true;
}

// Removes the outputs of the previous run; the number of outputs of the
// expected length found first.
int TakeOutputs() {
  int whole = 0;
  QDir folder(QString::fromStdString(g_folder));
  const QStringList outputs = folder.entryList({QStringLiteral("*.crypt")}, QDir::Files);
  for (const QString& name : outputs) {
    whole += QFileInfo(folder.filePath(name)).size() == kEncryptedSize ? 1 : 0;
    folder.remove(name);
  }
  return whole;
}

void BM_QueueOfSmallFilesFastMode(benchmark::State& state) {
  using namespace kelvo::app;
  using namespace kelvo::app::test;
  double totalS = 0;
  double tokenMs = 0;
  double stallMs = 0;
  double openMs = 0;
  int runs = 0;
  StallMeter meter;
  for (auto _ : state) {
    TakeOutputs();
    CommonContainer* space = Workspace();
    if (space == nullptr || !waitFor([&] { return space->startedUp() && !space->busy(); })) {
      state.SkipWithError("no workspace");
      return;
    }
    // The folder handed over, as a second start hands it.
    meter.start();
    QElapsedTimer opening;
    opening.start();
    g_harness->app()->openFiles({QString::fromStdString(g_folder)}, FileDirection::Encrypt);
    if (!waitFor([&] { return space->queue() != nullptr && space->queue()->size() == g_files; })) {
      state.SkipWithError("the queue did not show");
      return;
    }
    QApplication::processEvents();
    openMs = std::max(openMs, static_cast<double>(opening.nsecsElapsed()) / 1e6);
    meter.stop();
    if (!space->state().fastMode) {
      click(find<QCheckBox>(space, QStringLiteral("fastModeBox")));
      if (!answerDialog(QStringLiteral("Предупреждение"), QStringLiteral("ОК")) ||
          !waitFor([&] { return space->state().fastMode; })) {
        state.SkipWithError("fast mode could not be ticked");
        return;
      }
    }
    typeInto(find<QLineEdit>(space, QStringLiteral("pasPhraseField")),
             QString::fromLatin1(kelvo::test::secrets::kPhrase));

    g_timing->reset();
    meter.start();
    QElapsedTimer run;
    run.start();
    click(find<QPushButton>(space, QStringLiteral("mainButton")));
    const bool ended = RunUntil(
        [] { return dialogOpen(QStringLiteral("Сообщение")) || dialogOpen(QStringLiteral("Предупреждение")); },
        kRunWaitMs);
    const double seconds = static_cast<double>(run.nsecsElapsed()) / 1e9;
    const double stall = meter.stop();
    const double token = g_timing->milliseconds();
    const int calls = g_timing->calls();
    if (!ended) {
      state.SkipWithError("the queue did not end");
      return;
    }
    const bool message = dialogOpen(QStringLiteral("Сообщение"));
    QDialog* closing = waitForDialog(message ? QStringLiteral("Сообщение")
                                             : QStringLiteral("Предупреждение"), 0);
    const QString text = dialogText(closing);
    pressButton(closing, QStringLiteral("ОК"));
    waitFor([&] { return !space->busy(); });
    const QString wanted = QStringLiteral("Готово %1 из %1").arg(g_files);
    if (text != wanted) {
      std::fprintf(stderr, "app_queue_bench: the queue ended with \"%s\"\n", qPrintable(text));
      state.SkipWithError("not every file was encrypted");
      return;
    }
    const int whole = TakeOutputs();
    if (whole != g_files || calls != g_files) {
      std::fprintf(stderr, "app_queue_bench: %d whole outputs, %d file calls for %d files\n",
                   whole, calls, g_files);
      state.SkipWithError("outputs missing");
      return;
    }
    state.SetIterationTime(seconds);
    totalS += seconds;
    tokenMs += token;
    stallMs = std::max(stallMs, stall);
    ++runs;
  }
  if (runs == 0) {
    return;
  }
  const double total = totalS / runs;
  const double tokenPerFile = tokenMs / runs / g_files;
  const double appPerFile = total * 1000 / g_files - tokenPerFile;
  state.counters["files"] = g_files;
  state.counters["total_s"] = total;
  state.counters["token_ms_per_file"] = tokenPerFile;
  state.counters["app_ms_per_file"] = appPerFile;
  state.counters["max_stall_ms"] = stallMs;
  state.counters["open_ms"] = openMs;
  std::printf(
      "queue of %d files of 4 KiB, fast mode: total %.2f s (goal <= %.0f s), token %.2f ms "
      "per file, application %.2f ms per file (goal <= %.0f ms), longest UI stall %.1f ms "
      "during the run and %.1f ms taking the folder (goal <= %.0f ms)\n",
      g_files, total, kGoalTotalS, tokenPerFile, appPerFile, kGoalAppMsPerFile, stallMs, openMs,
      kGoalStallMs);
}

BENCHMARK(BM_QueueOfSmallFilesFastMode)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (!kelvo::bench::EnterIsolation(argc, argv, kIsolatedMark, "app_queue_bench")) {
    return 1;
  }
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) {
      g_files = std::max(2, std::atoi(argv[i] + 8));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const std::string build = ProgramDir() + "/..";
  setenv("KELVO_VTOKEN", (build + "/vtoken/kelvo_vtoken").c_str(), 0);
  setenv("PCSC_WAIT", (build + "/tests/pcsc/pcsc_wait").c_str(), 0);
  setenv("PCSC_APDU", (build + "/tests/pcsc/pcsc_apdu").c_str(), 0);
  setenv("PCSC_ENV", KELVO_SOURCE_DIR "/scripts/pcsc-env.sh", 0);
  setenv("PCSC_TEST_DIR", (build + "/bench/app_queue_bench.d").c_str(), 0);
  const char* base = std::getenv("KELVO_BENCH_DIR");
  std::string dir = std::string(base != nullptr ? base : "/dev/shm") + "/kelvo_queue_XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("app_queue_bench: mkdtemp");
    return 1;
  }
  g_folder = dir;

  int status = 1;
  {
    auto harness = std::make_unique<AppHarness>("app_queue_bench", kPort);
    g_harness = harness.get();
    if (!harness->pcsc().started() ||
        harness->addToken("a", "--serial 4B454C564F0B01", 0).empty()) {
      std::fprintf(stderr, "app_queue_bench: the virtual token environment did not start\n");
    } else if (!MakeFiles()) {
      std::fprintf(stderr, "app_queue_bench: the files could not be written in %s\n",
                   dir.c_str());
    } else {
      harness->start();
      harness->resize(QSize(1280, 800));
      if (!harness->startToMainPage()) {
        std::fprintf(stderr, "app_queue_bench: the main page did not show\n");
      } else {
        kelvo::app::sharedSettings().askNullPasPhr = false;
        kelvo::app::sharedSettings().askRepeatPasPhr = false;
        // The workers made from now on call through the timing messenger.
        TimingMessenger timing(kelvo::app::pluginMessenger());
        g_timing = &timing;
        kelvo::app::setPluginMessenger(&timing);
        benchmark::RunSpecifiedBenchmarks();
        kelvo::app::stopAllFileWorkers();
        QApplication::processEvents();
        kelvo::app::setPluginMessenger(nullptr);
        g_timing = nullptr;
        status = 0;
      }
    }
    g_harness = nullptr;
    harness.reset();
  }
  benchmark::Shutdown();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return status;
}
