// The idle cost of watching the readers: a private pcscd (scripts/pcsc-env.sh)
// with one virtual token in its first slot, and the host's ReaderWatch, the
// thread that blocks in SCardGetStatusChange and hands every change to the
// application's token status. Each round measures, over spans of the same
// length with nothing happening:
//
// - without the watch: pcscd's CPU;
// - with the watch running (after its first report): this process's CPU
//   (CLOCK_PROCESS_CPUTIME_ID; the main thread waits in its event loop), the
//   watch thread's own CPU and pcscd's CPU; then a second token is put into
//   the other slot and taken out again, and the watch must report each
//   (one report each, the token status showing two tokens, then one), so
//   that the idle figure is of a working watch and not of a dead one.
//
// pcscd's CPU is read from /proc/<pid>/stat (utime + stime, in clock ticks:
// 10 ms, coarse over a span of seconds) and, finer, as the sum over its
// threads of /proc/<pid>/task/<tid>/schedstat (nanoseconds on the CPU). The
// figures are CPU milliseconds per idle second, the medians of the rounds.
// Goals: this process under 0.1 ms per second with the watch (a watch that
// reported while idle, or missed or doubled a change, does not count);
// pcscd not measurably higher with the watch than without (its median with
// the watch less than 0.1 ms per second above the median without, or no
// further above it than the rounds without spread).
//
// The bench runs as root and puts itself into a mount and network namespace
// of its own (scripts/pcsc-isolate.sh), beside the machine's PC/SC service.
//
//   reader_watch_bench [--rounds=N] [--span=SECONDS] [benchmark options]
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_isolation.h"
#include "pcsc_env.h"
#include "reader_watch.h"
#include "token_status.h"

namespace {

constexpr char kIsolatedMark[] = "KELVO_READER_WATCH_BENCH_ISOLATED";
constexpr char kEnvName[] = "reader_watch_bench";
constexpr int kPort = 36790;
constexpr double kGoalProcessMsPerS = 0.1;
constexpr double kGoalPcscdExtraMsPerS = 0.1;
// How long a report may take after a change the watch should see (pcscd
// polls the virtual readers), and how long extra reports are waited for
// once one came.
constexpr int kReportWaitMs = 5000;
constexpr int kSettleMs = 700;

int g_rounds = 3;
double g_spanS = 3.0;
kelvo::test::PcscEnv* g_env = nullptr;
std::string g_pcscdPid;
std::string g_secondState;

using kelvo::bench::ProgramDir;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

double ProcessCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// A process's utime + stime from /proc/<pid>/stat, in milliseconds (whole
// clock ticks), threads ended included; -1 when it cannot be read.
double StatCpuMs(const std::string& pid) {
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const std::size_t close = stat.rfind(") ");
  if (close == std::string::npos) {
    return -1;
  }
  // After the name: state (field 3) ... utime (14), stime (15).
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) {
      utime = std::stoull(field);
    } else if (number == 15) {
      stime = std::stoull(field);
    }
  }
  return static_cast<double>(utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The time on the CPU of one thread (/proc/<pid>/task/<tid>/schedstat, first
// field, nanoseconds), in milliseconds; -1 when it cannot be read.
double ThreadCpuMs(const std::string& taskDir) {
  std::istringstream in(ReadFile(taskDir + "/schedstat"));
  unsigned long long ns = 0;
  if (!(in >> ns)) {
    return -1;
  }
  return static_cast<double>(ns) * 1e-6;
}

// The threads of a process and the sum of their time on the CPU.
struct Threads {
  std::vector<std::string> ids;
  double cpuMs = -1;
};

Threads ProcessThreads(const std::string& pid) {
  Threads threads;
  std::error_code error;
  double sum = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
    const double ms = ThreadCpuMs(entry.path().string());
    if (ms < 0) {
      return {};
    }
    sum += ms;
    threads.ids.push_back(entry.path().filename().string());
  }
  std::sort(threads.ids.begin(), threads.ids.end());
  if (!error && !threads.ids.empty()) {
    threads.cpuMs = sum;
  }
  return threads;
}

// The task folder of this process's thread of that name, empty when none.
std::string OwnThreadNamed(const std::string& name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string comm = ReadFile(entry.path().string() + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\0')) {
      comm.pop_back();
    }
    if (comm == name) {
      return entry.path().string();
    }
  }
  return {};
}

// Runs the event loop until `done` holds or `ms` pass; true when it held.
bool Spin(int ms, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    const qint64 left = ms - clock.elapsed();
    if (left <= 0) {
      return false;
    }
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(std::min<qint64>(left, 20)), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

// Runs the event loop for `ms` with nothing to do but wait for the span's
// end (the way the window's main thread waits between events).
void Idle(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Counts the watch's reports as they reach the token status on the main
// thread (each one a queued call to it).
class ReportCounter : public QObject {
 public:
  explicit ReportCounter(QObject* target) : target_(target) { target_->installEventFilter(this); }
  ~ReportCounter() override { target_->removeEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == QEvent::MetaCall) {
      ++count_;
    }
    return false;
  }

 private:
  QObject* target_;
  int count_ = 0;
};

// pcscd's CPU over one span.
struct PcscdSpan {
  double statMs = -1;
  double threadsMs = -1;  // -1 when its threads changed during the span
};

// Runs one idle span; pcscd's CPU over it.
PcscdSpan MeasurePcscd(int spanMs, const std::function<void(int)>& idle) {
  const double statBefore = StatCpuMs(g_pcscdPid);
  const Threads before = ProcessThreads(g_pcscdPid);
  idle(spanMs);
  const Threads after = ProcessThreads(g_pcscdPid);
  const double statAfter = StatCpuMs(g_pcscdPid);
  PcscdSpan span;
  if (statBefore >= 0 && statAfter >= 0) {
    span.statMs = statAfter - statBefore;
  }
  if (before.cpuMs >= 0 && after.cpuMs >= 0 && before.ids == after.ids) {
    span.threadsMs = after.cpuMs - before.cpuMs;
  }
  return span;
}

double Median(std::vector<double> values) {
  if (values.empty()) {
    return -1;
  }
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT met";
}

void BM_IdleReaderWatch(benchmark::State& state) {
  using kelvo::app::TokenStatus;
  const int spanMs = static_cast<int>(g_spanS * 1000);
  const double spanS = spanMs / 1000.0;
  std::vector<double> processRate, threadRate, pcscdWithRate, pcscdWithoutRate;
  std::vector<double> pcscdWithStatRate, pcscdWithoutStatRate;
  int idleReports = 0;
  int badWakes = 0;
  // Rounds left out of pcscd's finer figure: its threads changed in a span.
  int threadsChanged = 0;
  std::string failure;

  for (auto _ : state) {
    for (int round = 0; round < g_rounds && failure.empty(); ++round) {
      // Without the watch: no client of ours in pcscd at all (the thread
      // pcscd ran for the previous round's watch given time to end).
      Idle(kSettleMs);
      const PcscdSpan without = MeasurePcscd(spanMs, Idle);

      auto watch = std::make_unique<kelvo::host::ReaderWatch>();
      ReportCounter reports(&TokenStatus::instance());
      watch->start();
      if (!Spin(kReportWaitMs, [&] { return reports.count() > 0; })) {
        failure = "the watch made no first report";
        break;
      }
      if (TokenStatus::instance().tokenCount() != 1) {
        failure = "the first report does not show the one token";
        break;
      }
      // Whatever the first report set off is over before the span.
      Idle(kSettleMs);
      const int reportsBefore = reports.count();
      const std::string watchThread = OwnThreadNamed("readerWatch");
      const double threadBefore = watchThread.empty() ? -1 : ThreadCpuMs(watchThread);
      // This process's clock is read inside the span, past the reading of
      // pcscd's figures.
      double processMs = 0;
      const PcscdSpan with = MeasurePcscd(spanMs, [&processMs](int ms) {
        const double before = ProcessCpuMs();
        Idle(ms);
        processMs = ProcessCpuMs() - before;
      });
      const double threadAfter = watchThread.empty() ? -1 : ThreadCpuMs(watchThread);
      idleReports += reports.count() - reportsBefore;

      // The watch is awake: a token put in and taken out is reported once
      // each, and the status follows.
      const int beforeInsert = reports.count();
      if (!g_env->Insert("b", g_secondState, 1)) {
        failure = "the second token could not be inserted";
        break;
      }
      const bool sawInsert = Spin(kReportWaitMs, [&] {
        return reports.count() > beforeInsert && TokenStatus::instance().tokenCount() == 2;
      });
      Idle(kSettleMs);
      const int insertReports = reports.count() - beforeInsert;
      const int beforeRemove = reports.count();
      if (!g_env->Remove("b")) {
        failure = "the second token could not be removed";
        break;
      }
      const bool sawRemove = Spin(kReportWaitMs, [&] {
        return reports.count() > beforeRemove && TokenStatus::instance().tokenCount() == 1;
      });
      Idle(kSettleMs);
      const int removeReports = reports.count() - beforeRemove;
      if (!sawInsert || !sawRemove || insertReports != 1 || removeReports != 1) {
        ++badWakes;
        std::fprintf(stderr,
                     "reader_watch_bench: round %d: insertion %s (%d reports), removal %s (%d "
                     "reports); one report each expected\n",
                     round + 1, sawInsert ? "seen" : "NOT seen", insertReports,
                     sawRemove ? "seen" : "NOT seen", removeReports);
      }
      watch->stop();
      watch.reset();
      QCoreApplication::processEvents();

      processRate.push_back(processMs / spanS);
      if (threadBefore >= 0 && threadAfter >= 0) {
        threadRate.push_back((threadAfter - threadBefore) / spanS);
      }
      if (with.threadsMs >= 0 && without.threadsMs >= 0) {
        pcscdWithRate.push_back(with.threadsMs / spanS);
        pcscdWithoutRate.push_back(without.threadsMs / spanS);
      } else {
        ++threadsChanged;
      }
      if (with.statMs >= 0 && without.statMs >= 0) {
        pcscdWithStatRate.push_back(with.statMs / spanS);
        pcscdWithoutStatRate.push_back(without.statMs / spanS);
      }
    }
    state.SetIterationTime(spanS * 2 * g_rounds);
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }

  const double process = Median(processRate);
  const double thread = Median(threadRate);
  const double pcscdWith = Median(pcscdWithRate);
  const double pcscdWithout = Median(pcscdWithoutRate);
  const double pcscdWithStat = Median(pcscdWithStatRate);
  const double pcscdWithoutStat = Median(pcscdWithoutStatRate);
  state.counters["process_ms_per_s"] = process;
  state.counters["watch_thread_ms_per_s"] = thread;
  state.counters["pcscd_with_ms_per_s"] = pcscdWith;
  state.counters["pcscd_without_ms_per_s"] = pcscdWithout;
  state.counters["pcscd_stat_with_ms_per_s"] = pcscdWithStat;
  state.counters["pcscd_stat_without_ms_per_s"] = pcscdWithoutStat;
  state.counters["idle_reports"] = idleReports;
  state.counters["bad_wakes"] = badWakes;
  state.counters["pcscd_rounds_left_out"] = threadsChanged;

  const double tickMsPerS = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK)) / spanS;
  std::printf("\nIdle CPU, medians of %d rounds of %.1f s (CPU ms per idle second):\n", g_rounds,
              spanS);
  std::printf("  this process with the watch: %.4f (the watch thread %.4f)\n", process, thread);
  std::printf("  pcscd without the watch:     %.4f (stat: %.2f)\n", pcscdWithout, pcscdWithoutStat);
  std::printf("  pcscd with the watch:        %.4f (stat: %.2f; one clock tick is %.2f)\n",
              pcscdWith, pcscdWithStat, tickMsPerS);
  std::printf(
      "  per round, pcscd without / with (%d rounds left out: pcscd's threads changed "
      "during a span):",
      threadsChanged);
  for (std::size_t i = 0; i < pcscdWithRate.size(); ++i) {
    std::printf(" %.4f/%.4f", pcscdWithoutRate[i], pcscdWithRate[i]);
  }
  std::printf(
      "\n  reports while idle: %d; rounds whose insertion or removal was not reported "
      "once: %d\n",
      idleReports, badWakes);
  std::printf(
      "Goal: this process under %.1f ms per second: %s\n", kGoalProcessMsPerS,
      Verdict(process >= 0 && process < kGoalProcessMsPerS && idleReports == 0 && badWakes == 0));
  double spread = 0;
  if (!pcscdWithoutRate.empty()) {
    spread = *std::max_element(pcscdWithoutRate.begin(), pcscdWithoutRate.end()) -
             *std::min_element(pcscdWithoutRate.begin(), pcscdWithoutRate.end());
  }
  const bool pcscdMet =
      pcscdWith >= 0 && pcscdWithout >= 0 &&
      (pcscdWith - pcscdWithout < kGoalPcscdExtraMsPerS || pcscdWith - pcscdWithout <= spread);
  std::printf("Goal: pcscd not measurably higher with the watch (+%.4f, spread without %.4f): %s\n",
              pcscdWith - pcscdWithout, spread, Verdict(pcscdMet));
  std::printf("Goal: the watch reports each insertion and removal once: %s\n\n",
              Verdict(badWakes == 0));
}
BENCHMARK(BM_IdleReaderWatch)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (!kelvo::bench::EnterIsolation(argc, argv, kIsolatedMark, "reader_watch_bench")) {
    return 1;
  }
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) {
      g_rounds = std::max(1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--span=", 7) == 0) {
      g_spanS = std::max(0.5, std::atof(argv[i] + 7));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());

  const std::string build = ProgramDir() + "/..";
  setenv("KELVO_VTOKEN", (build + "/vtoken/kelvo_vtoken").c_str(), 0);
  setenv("PCSC_WAIT", (build + "/tests/pcsc/pcsc_wait").c_str(), 0);
  setenv("PCSC_ENV", KELVO_SOURCE_DIR "/scripts/pcsc-env.sh", 0);
  const std::string testDir = build + "/bench/reader_watch_bench.d";
  setenv("PCSC_TEST_DIR", testDir.c_str(), 0);
  QCoreApplication application(argc, argv);
  // Made on the main thread, as the window does before it starts the watch.
  kelvo::app::TokenStatus::instance();

  int status = 1;
  {
    kelvo::test::PcscEnv env(kEnvName, kPort);
    g_env = &env;
    const std::string first = env.Provision("a", "");
    g_secondState = env.Provision("b", "");
    // pcsc-env.sh writes the PID that pcscd wrote (padded with a NUL).
    std::string pid =
        ReadFile(std::string(std::getenv("PCSC_TEST_DIR")) + "/" + kEnvName + "/pcsc/pcscd.pid");
    pid.erase(std::remove_if(pid.begin(), pid.end(), [](char c) { return c < '0' || c > '9'; }),
              pid.end());
    g_pcscdPid = pid;
    if (!env.started() || first.empty() || g_secondState.empty() || !env.Insert("a", first, 0)) {
      std::fprintf(stderr, "reader_watch_bench: the virtual token environment did not start\n");
    } else if (g_pcscdPid.empty() || StatCpuMs(g_pcscdPid) < 0) {
      std::fprintf(stderr, "reader_watch_bench: pcscd's PID could not be read\n");
    } else {
      benchmark::RunSpecifiedBenchmarks();
      status = 0;
    }
    g_env = nullptr;
  }
  benchmark::Shutdown();
  return status;
}
