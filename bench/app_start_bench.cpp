// A cold start of kelvo_cipher: a new process, from its spawn until it has
// painted the start screen's first frame and exited. The host quits right
// after that frame when KELVO_EXIT_AFTER_FIRST_FRAME=1 is set. It runs on
// Qt's offscreen platform, with preferences in an empty folder of its own
// (the first start of a new user), and its output discarded. Ten starts; the
// figure is their median, printed after the runs against the goal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int kStarts = 10;
constexpr double kGoalMs = 300;
// A start that has not ended by then counts as failed.
constexpr auto kLimit = std::chrono::seconds(20);

double g_median_ms = 0;

// The host's environment: this process's, with the platform, the exit after
// the first frame and the preference folder set.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::string& folder) {
    const std::string overrides[] = {
        "QT_QPA_PLATFORM=offscreen",
        "KELVO_EXIT_AFTER_FIRST_FRAME=1",
        "XDG_CONFIG_HOME=" + folder + "/config",
        "XDG_RUNTIME_DIR=" + folder + "/runtime",
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('=') + 1);
      const bool replaced = std::any_of(std::begin(overrides), std::end(overrides),
                                        [&](const std::string& o) { return o.starts_with(name); });
      if (!replaced) {
        strings_.push_back(text);
      }
    }
    strings_.insert(strings_.end(), std::begin(overrides), std::end(overrides));
    for (std::string& s : strings_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// Starts the host, waits for its end; the wall time in milliseconds, or a
// negative value when it could not start, failed or took too long.
double TimeOneStart(char** environment) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = KELVO_CIPHER_PATH;
  char* const argv[] = {program, nullptr};
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return -1;
  }
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      break;
    }
    if (done < 0 || std::chrono::steady_clock::now() - start > kLimit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    // Short sleeps: the wait's granularity stays far below the figure.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return took.count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) {
    return 0;
  }
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvo_start_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string folder = pattern;
  std::error_code ignored;
  std::filesystem::create_directories(folder + "/config", ignored);
  std::filesystem::create_directories(folder + "/runtime", ignored);
  std::filesystem::permissions(folder + "/runtime", std::filesystem::perms::owner_all, ignored);
  ChildEnvironment environment(folder);
  std::vector<double> starts;
  for (auto _ : state) {
    const double ms = TimeOneStart(environment.get());
    if (ms < 0) {
      state.SkipWithError("kelvo_cipher did not start, paint its first frame and exit with 0");
      break;
    }
    starts.push_back(ms);
    state.SetIterationTime(ms / 1000);
  }
  std::filesystem::remove_all(folder, ignored);
  if (starts.empty()) {
    return;
  }
  g_median_ms = Median(starts);
  state.counters["median_ms"] = g_median_ms;
  state.counters["min_ms"] = *std::min_element(starts.begin(), starts.end());
  state.counters["max_ms"] = *std::max_element(starts.begin(), starts.end());
}
BENCHMARK(BM_ColdStartToFirstFrame)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kStarts);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  if (g_median_ms > 0) {
    std::printf(
        "cold start to the first frame: median %.1f ms of %d starts (goal at most %.0f ms) %s\n",
        g_median_ms, kStarts, kGoalMs, g_median_ms <= kGoalMs ? "met" : "NOT MET");
  } else {
    std::printf("cold start not measured\n");
  }
  benchmark::Shutdown();
  return 0;
}
