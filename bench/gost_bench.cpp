// Throughput of the GOST 28147-89 CFB functions against libgcrypt's GOST28147
// in CFB mode with the same substitution (id-tc26-gost-28147-param-Z), over a
// 64 MiB buffer processed in place. After the runs the program prints the
// speed ratios ours/libgcrypt for encipherment and decipherment.
#include <gcrypt.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "card_wire/token_layer.h"
#include "rate_collector.h"

namespace {

using kelvo::bench::RateCollector;

constexpr std::size_t kBufferSize = std::size_t{64} << 20;
constexpr const char* kTc26ZOid = "1.2.643.7.1.2.5.1.1";

struct Material {
  uint8_t key[32];
  uint8_t iv[8];
  std::vector<uint8_t> data;
};

const Material& Shared() {
  static const Material material = [] {
    Material m;
    std::mt19937 rng(20240611);
    for (auto& b : m.key) {
      b = static_cast<uint8_t>(rng());
    }
    for (auto& b : m.iv) {
      b = static_cast<uint8_t>(rng());
    }
    m.data.resize(kBufferSize);
    for (auto& b : m.data) {
      b = static_cast<uint8_t>(rng());
    }
    return m;
  }();
  return material;
}

void BM_OursCfb(benchmark::State& state, bool decrypt) {
  const Material& m = Shared();
  std::vector<uint8_t> buffer = m.data;
  uint32_t schedule[8];
  if (g2814789_set_key(schedule, m.key, 32) != 0) {
    state.SkipWithError("g2814789_set_key failed");
    return;
  }
  for (auto _ : state) {
    uint8_t reg[8];
    std::copy(std::begin(m.iv), std::end(m.iv), reg);
    if (decrypt) {
      gost_decrypt_cfb(schedule, reg, buffer.data(), static_cast<uint32_t>(buffer.size()));
    } else {
      gost_encrypt_cfb(schedule, reg, buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    benchmark::DoNotOptimize(reg);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer.size()));
}

void BM_GcryptCfb(benchmark::State& state, bool decrypt) {
  const Material& m = Shared();
  std::vector<uint8_t> buffer = m.data;
  gcry_cipher_hd_t h = nullptr;
  gcry_error_t err = gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, 0);
  if (err == 0) {
    err = gcry_cipher_set_sbox(h, kTc26ZOid);
  }
  if (err == 0) {
    err = gcry_cipher_setkey(h, m.key, 32);
  }
  if (err != 0) {
    gcry_cipher_close(h);
    state.SkipWithError("libgcrypt GOST28147 set-up failed");
    return;
  }
  for (auto _ : state) {
    err = gcry_cipher_setiv(h, m.iv, sizeof m.iv);
    if (err == 0) {
      err = decrypt ? gcry_cipher_decrypt(h, buffer.data(), buffer.size(), nullptr, 0)
                    : gcry_cipher_encrypt(h, buffer.data(), buffer.size(), nullptr, 0);
    }
    if (err != 0) {
      state.SkipWithError("libgcrypt CFB failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  gcry_cipher_close(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(buffer.size()));
}

void PrintRatio(const RateCollector& rates, const char* what, const std::string& ours,
                const std::string& theirs) {
  const double a = rates.Rate(ours);
  const double b = rates.Rate(theirs);
  if (a <= 0 || b <= 0) {
    std::printf("%s ratio vs libgcrypt: not measured\n", what);
    return;
  }
  std::printf("%s ratio vs libgcrypt: %.2fx (%.1f MB/s vs %.1f MB/s)\n", what, a / b, a / 1e6,
              b / 1e6);
}

}  // namespace

BENCHMARK_CAPTURE(BM_OursCfb, encrypt, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_GcryptCfb, encrypt, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_OursCfb, decrypt, true)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_GcryptCfb, decrypt, true)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv) {
  if (gcry_check_version(nullptr) == nullptr) {
    std::fprintf(stderr, "libgcrypt initialisation failed\n");
    return 1;
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Colours only on a terminal, as the library's own reporter does.
  RateCollector reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  PrintRatio(reporter, "encrypt", "BM_OursCfb/encrypt", "BM_GcryptCfb/encrypt");
  PrintRatio(reporter, "decrypt", "BM_OursCfb/decrypt", "BM_GcryptCfb/decrypt");
  return 0;
}
