// Throughput of fast-mode file encryption: EncryptFileData and
// DecryptFileData on 10 MiB chunks (the application's fast-mode block, CRC
// included) against the raw GOST 28147-89 CFB functions on the same buffer,
// and the token layer's CRC-32 against zlib's crc32. The token (a virtual
// one in-process) only issues the session key on the file's first chunk.
// After the runs the program prints the ratios.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "token_session.h"

namespace {

// Measures bytes per second for three pairs of work on one shared 10 MiB buffer and turns them
// into ratios with a met or NOT MET verdict. Each benchmark reports its processed bytes, from
// which the library derives the "bytes_per_second" counter. RateCollector picks that counter up as
// the runs finish, and main asks it for the rates afterwards, by benchmark name. The file-chunk
// benchmark has to put a first chunk through the token layer before its timed loop, because the
// later calls carry no key and rely on state kept between calls.
constexpr uint32_t kChunk = 10485760;

std::vector<uint8_t> Data(std::size_t n) {
  std::vector<uint8_t> data(n);
  // A fixed non-zero seed gives the same bytes on every run. The shift-and-xor steps would yield
  // only zeros from a zero seed.
  uint32_t x = 0x9E3779B9u;
  for (auto& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return data;
}

const std::vector<uint8_t>& Shared() {
  static const std::vector<uint8_t> data = Data(kChunk);
  return data;
}

void BM_RawCfb(benchmark::State& state, bool decrypt) {
  // A private copy, since the CFB functions work in place and Shared() is read by the other
  // benchmarks.
  std::vector<uint8_t> buffer = Shared();
  const std::vector<uint8_t> key = Data(32);
  uint32_t schedule[8];
  g2814789_set_key(schedule, key.data(), 32);
  uint8_t reg[8] = {};
  for (auto _ : state) {
    if (decrypt) {
      gost_decrypt_cfb(schedule, reg, buffer.data(), kChunk);
    } else {
      gost_encrypt_cfb(schedule, reg, buffer.data(), kChunk);
    }
    benchmark::ClobberMemory();
  }
  // The product is formed in 64 bits: 410 chunks of 10,485,760 bytes already exceed 2^32.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

// One 10 MiB middle chunk per iteration, both passes of the plug-in.
void BM_FileChunk(benchmark::State& state, bool decrypt) {
  const kelvo::bench::TokenSession session;
  if (!session.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  const std::vector<uint8_t>& data = Shared();
  std::vector<uint8_t> out(kChunk + 128);
  // In and out: the call takes the room available and leaves the length it produced, so it is set
  // again before the buffer is reused.
  int32_t size = static_cast<int32_t>(out.size());
  // The first chunk: the token issues the session key.
  uint32_t result = EncryptFileData(data.data(), 1024, out.data(), &size, 1, nullptr, nullptr,
                                    FLAG_FAST | FLAG_FIRST);
  if (result == 0 && decrypt) {
    // The ciphertext is copied out because `out` is the destination of the decryption that
    // follows.
    const std::vector<uint8_t> first(out.begin(), out.begin() + size);
    size = static_cast<int32_t>(out.size());
    result = DecryptFileData(first.data(), static_cast<uint32_t>(first.size()), out.data(), &size,
                             1, nullptr, nullptr, FLAG_FIRST);
  }
  if (result != 0) {
    state.SkipWithError("first chunk failed");
    return;
  }
  const auto op = decrypt ? &DecryptFileData : &EncryptFileData;
  // Without FLAG_FIRST the call continues the file begun above.
  const uint32_t flags = decrypt ? 0 : FLAG_FAST;
  for (auto _ : state) {
    int32_t needed = 0;
    // With no output buffer this pass only asks for the size, and the second pass does the work.
    // Both are timed, as a caller pays for both.
    result = op(data.data(), kChunk, nullptr, &needed, 1, nullptr, nullptr, flags);
    size = needed;
    if (result == 0) {
      result = op(data.data(), kChunk, out.data(), &size, 1, nullptr, nullptr, flags);
    }
    if (result != 0) {
      state.SkipWithError("chunk failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

void BM_Crc(benchmark::State& state, bool zlib) {
  const std::vector<uint8_t>& data = Shared();
  uint32_t crc = 0;
  for (auto _ : state) {
    // Folding each checksum into `crc` keeps the result in use, so the compiler can't drop the
    // call.
    crc ^= zlib ? static_cast<uint32_t>(::crc32(0L, data.data(), kChunk))
                : CalcCRC32Compat(data.data(), kChunk);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

// The second argument becomes part of the name, as in "BM_RawCfb/encrypt". main looks the rates up
// by these exact strings, so a renamed capture would print as not measured.
BENCHMARK_CAPTURE(BM_RawCfb, encrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileChunk, encrypt, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawCfb, decrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FileChunk, decrypt, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Crc, ours, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Crc, zlib, true)->Unit(benchmark::kMillisecond);

// Console output as usual, plus the median bytes per second of each
// benchmark for the ratios printed at the end.
class RateCollector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      // Keeps single runs and the median aggregate; mean, deviation and failed runs would distort
      // the rate.
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred) {
        continue;
      }
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) {
        rates_[run.run_name.function_name + (median ? "#median" : "")].push_back(it->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median of the repetitions, or of the single runs.
  double Rate(const std::string& name) const {
    // The library's median wins when repetitions were requested. Otherwise the middle of the
    // collected runs is taken, the upper one for an even count: of two values, the larger.
    for (const std::string& key : {name + "#median", name}) {
      const auto found = rates_.find(key);
      if (found != rates_.end() && !found->second.empty()) {
        const std::vector<double>& values = found->second;
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
      }
    }
    // Zero stands for no usable run, for example after a filter or an error; PrintRatio relies on
    // it to avoid dividing by zero.
    return 0;
  }

 private:
  std::map<std::string, std::vector<double>> rates_;
};

void PrintRatio(const RateCollector& rates, const char* what, const std::string& ours,
                const std::string& reference, double goal) {
  const double a = rates.Rate(ours);
  const double b = rates.Rate(reference);
  if (a == 0 || b == 0) {
    std::printf("%-36s not measured\n", what);
    return;
  }
  const double ratio = a / b;
  // The verdict uses the unrounded ratio: 0.8996 against 0.90 prints as 90.0% yet NOT MET.
  std::printf("%-36s %7.1f / %7.1f MB/s = %5.1f%% (goal %3.0f%%) %s\n", what, a / 1e6, b / 1e6,
              100 * ratio, 100 * goal, ratio >= goal ? "met" : "NOT MET");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RateCollector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "fast encryption / raw CFB", "BM_FileChunk/encrypt", "BM_RawCfb/encrypt",
             0.90);
  PrintRatio(reporter, "fast decryption / raw CFB", "BM_FileChunk/decrypt", "BM_RawCfb/decrypt",
             0.75);
  PrintRatio(reporter, "CRC-32 ours / zlib", "BM_Crc/ours", "BM_Crc/zlib", 1.0);
  benchmark::Shutdown();
  return 0;
}
