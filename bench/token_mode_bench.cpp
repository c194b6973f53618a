// Token-mode file encryption through pcscd and a virtual token: bytes and
// exchanges per second, and the share of the time the host itself works
// (this process's CPU time against the wall-clock time; the rest is spent
// waiting for the exchange through pcscd and the token). Starts its own
// private pcscd, so it runs as root like the tests over pcscd.

#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "context.h"
#include "pcsc_env.h"
#include "test_secrets.h"

namespace {

constexpr uint32_t kBlock = 1024;          // the application's token-mode block
constexpr uint32_t kFileSize = 64 * 1024;  // one file per iteration
constexpr uint32_t kPsoPerBlock = 5;       // 1,024 bytes in pieces of 232

double Seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Records the host's share of the time spent in the timed loop.
class HostShare {
 public:
  HostShare() : wall_(Seconds(CLOCK_MONOTONIC)), cpu_(Seconds(CLOCK_PROCESS_CPUTIME_ID)) {}
  void Report(benchmark::State& state) const {
    const double wall = Seconds(CLOCK_MONOTONIC) - wall_;
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_;
    state.counters["host_share"] = wall > 0 ? cpu / wall : 0;
  }

 private:
  double wall_;
  double cpu_;
};

void BM_Exchange(benchmark::State& state) {
  HostShare share;
  for (auto _ : state) {
    if (APDU_SelectApplication(cur_context.reader) != 0) {
      state.SkipWithError("SELECT failed");
      break;
    }
  }
  state.counters["exchanges"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  share.Report(state);
}
BENCHMARK(BM_Exchange)->UseRealTime()->MinTime(2.0);

void BM_TokenModeFile(benchmark::State& state) {
  const std::vector<uint8_t> plain(kFileSize, 0xA5);
  std::vector<uint8_t> out(kBlock + 64);
  HostShare share;
  for (auto _ : state) {
    // The application's chunking: 1,024-byte blocks, and an empty last
    // chunk for a size that is a multiple of the block.
    for (uint32_t offset = 0; offset <= kFileSize; offset += kBlock) {
      const uint32_t size = offset < kFileSize ? kBlock : 0;
      uint32_t flags = (offset == 0 ? FLAG_FIRST : 0) | (size < kBlock ? FLAG_LAST : 0);
      int32_t out_size = static_cast<int32_t>(out.size());
      if (EncryptFileData(plain.data() + (size != 0 ? offset : 0), size, out.data(), &out_size, 1,
                          "", "", flags) != 0) {
        state.SkipWithError("EncryptFileData failed");
        return;
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
  state.counters["pso_exchanges"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * (kFileSize / kBlock) * kPsoPerBlock,
      benchmark::Counter::kIsRate);
  share.Report(state);
}
BENCHMARK(BM_TokenModeFile)->UseRealTime()->MinTime(5.0);

std::string ProgramDir() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string text(path, length > 0 ? static_cast<std::size_t>(length) : 0);
  return text.substr(0, text.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const std::string build = ProgramDir() + "/..";
  setenv("KELVO_VTOKEN", (build + "/vtoken/kelvo_vtoken").c_str(), 0);
  setenv("PCSC_WAIT", (build + "/tests/pcsc/pcsc_wait").c_str(), 0);
  setenv("PCSC_ENV", KELVO_SOURCE_DIR "/scripts/pcsc-env.sh", 0);
  setenv("PCSC_TEST_DIR", (build + "/bench/token_mode_bench.d").c_str(), 0);

  int status = 1;
  {
    kelvo::test::PcscEnv env("pcsc", 36050);
    const std::string state = env.Provision("a", "--protocol t1");
    if (!env.started() || state.empty() || !env.Insert("a", state, 0)) {
      std::fprintf(stderr, "token_mode_bench: the virtual token environment did not start\n");
    } else if (ConnectToKelvo(nullptr, 1) != 0 || VerifyPIN(kelvo::test::secrets::kPin, 0) != 0) {
      std::fprintf(stderr, "token_mode_bench: no connection to the virtual token\n");
    } else {
      benchmark::RunSpecifiedBenchmarks();
      status = 0;
      CloseReader(cur_context.reader);
    }
  }
  benchmark::Shutdown();
  return status;
}
