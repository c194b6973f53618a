// Throughput of the GOST 28147-89 CFB functions against libgcrypt's GOST28147
// in CFB mode with the same substitution (id-tc26-gost-28147-param-Z), over a
// 64 MiB buffer processed in place: encipherment on every encryption path
// (serial, serial3, serial3-bmi) and decipherment on every decryption path
// (portable, AVX2, AVX-512 VBMI) this processor offers. The runs of all
// benchmarks are interleaved, so that a change in the machine's load during
// the run falls on all of them alike. After the runs the program prints the
// speed ratios ours/libgcrypt against their goals, and each encryption path
// against the serial one.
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
#include "gost_cfb.h"
#include "rate_collector.h"

namespace {

using kelvo::bench::RateCollector;
using kelvo::gost::CfbPath;
using kelvo::gost::EncryptPath;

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

// Encipherment on `encrypt` when `path` is null, else decipherment on `path`.
void BM_OursCfb(benchmark::State& state, const CfbPath* path, EncryptPath encrypt) {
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
    if (path != nullptr) {
      kelvo::gost::CfbDecryptWith(*path, schedule, reg, buffer.data(),
                                  static_cast<uint32_t>(buffer.size()));
    } else {
      kelvo::gost::CfbEncryptWith(encrypt, schedule, reg, buffer.data(),
                                  static_cast<uint32_t>(buffer.size()));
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

// Prints ours/libgcrypt for one benchmark against its goal (none when 0).
void PrintRatio(const RateCollector& rates, const std::string& what, const std::string& ours,
                const std::string& theirs, double goal) {
  const double a = rates.Rate(ours);
  const double b = rates.Rate(theirs);
  if (a <= 0 || b <= 0) {
    std::printf("%-28s not measured\n", what.c_str());
    return;
  }
  std::printf("%-28s %6.2fx (%7.1f MB/s vs %5.1f MB/s)", what.c_str(), a / b, a / 1e6, b / 1e6);
  if (goal > 0) {
    std::printf("  goal %.1fx %s", goal, a / b >= goal ? "met" : "NOT met");
  }
  std::printf("\n");
}

std::string EncryptName(EncryptPath path) {
  return std::string("BM_OursCfb/encrypt/") + kelvo::gost::EncryptPathName(path);
}

// The goal of each encipherment path against libgcrypt: 1.42x for bextr's
// three-lookup round where its tables fit the first-level cache (elsewhere it
// is not chosen and has none), the serial path's goal from before for the
// serial path. The three-lookup round without bextr is never chosen by
// itself and has none.
double EncryptGoal(EncryptPath path) {
  switch (path) {
    case EncryptPath::kSerial3Bmi:
      return kelvo::gost::WideTablesFitCache() ? 1.42 : 0;
    case EncryptPath::kSerial3:
      return 0;
    case EncryptPath::kSerial:
      break;
  }
  return 1.3;
}

std::string DecryptName(CfbPath path) {
  return std::string("BM_OursCfb/decrypt/") + kelvo::gost::CfbPathName(path);
}

// The goal of each decipherment path against libgcrypt; the portable path's
// is what it measured before the vector paths existed.
double DecryptGoal(CfbPath path) {
  switch (path) {
    case CfbPath::kAvx2:
      return 6;
    case CfbPath::kAvx512Vbmi:
      return 12;
    case CfbPath::kPortable:
      break;
  }
  return 3.5;
}

}  // namespace

int main(int argc, char** argv) {
  if (gcry_check_version(nullptr) == nullptr) {
    std::fprintf(stderr, "libgcrypt initialisation failed\n");
    return 1;
  }
  gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

  const CfbPath* const encrypt = nullptr;
  std::vector<EncryptPath> encrypt_paths;
  for (const EncryptPath path : kelvo::gost::kEncryptPaths) {
    if (kelvo::gost::EncryptPathSupported(path)) {
      encrypt_paths.push_back(path);
      benchmark::RegisterBenchmark(EncryptName(path).c_str(), BM_OursCfb, encrypt, path)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("BM_GcryptCfb/encrypt", BM_GcryptCfb, false)
      ->Unit(benchmark::kMillisecond);
  std::vector<CfbPath> paths;
  for (const CfbPath& path : kelvo::gost::kCfbPaths) {
    if (kelvo::gost::CfbPathSupported(path)) {
      paths.push_back(path);
      benchmark::RegisterBenchmark(DecryptName(path).c_str(), BM_OursCfb, &path,
                                   EncryptPath::kSerial)
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("BM_GcryptCfb/decrypt", BM_GcryptCfb, true)
      ->Unit(benchmark::kMillisecond);

  // Interleaved repetitions unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string repetitions = "--benchmark_repetitions=5";
  args.insert(args.begin() + 1, {interleave.data(), repetitions.data()});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    return 1;
  }
  // Colours only on a terminal, as the library's own reporter does.
  RateCollector reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n");
  for (const EncryptPath path : encrypt_paths) {
    PrintRatio(reporter, std::string("encrypt, ") + kelvo::gost::EncryptPathName(path) + " path",
               EncryptName(path), "BM_GcryptCfb/encrypt", EncryptGoal(path));
  }
  for (const EncryptPath path : encrypt_paths) {
    if (path != EncryptPath::kSerial) {
      const double a = reporter.Rate(EncryptName(path));
      const double b = reporter.Rate(EncryptName(EncryptPath::kSerial));
      if (a > 0 && b > 0) {
        std::printf("%-28s %6.2fx the serial path\n",
                    (std::string("encrypt, ") + kelvo::gost::EncryptPathName(path)).c_str(), a / b);
      }
    }
  }
  for (const CfbPath path : paths) {
    PrintRatio(reporter, std::string("decrypt, ") + kelvo::gost::CfbPathName(path) + " path",
               DecryptName(path), "BM_GcryptCfb/decrypt", DecryptGoal(path));
  }
  std::printf("path in use: %s\n", kelvo::gost::CfbPathName(kelvo::gost::CfbPathInUse()));
  std::printf("encryption path in use: %s (three-lookup tables %s the first-level cache)\n",
              kelvo::gost::EncryptPathName(kelvo::gost::EncryptPathInUse()),
              kelvo::gost::WideTablesFitCache() ? "fit" : "do not fit");
  return 0;
}
