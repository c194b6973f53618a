// What the plug-in's handling of a token-mode "EncryptFile" or "DecryptFile"
// call costs beyond the token layer's own work on the block: a file of
// 1,024-byte blocks (1,032 when decrypting, the 8 bytes read ahead among
// them, as the application and the tool send them) goes once through
// CardWirePlugin called directly, and once through the token layer as the
// command-line tool drives it (the size query, the block, a write of the
// output to the file). The virtual token answers in-process through the
// transmit hook, so that no pcscd round trip hides the host's share: the
// difference per block is what the handler adds (argument reading, its
// holds on the token, the output write, the reply).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_result.h"
#include "channel/value.h"
#include "kept_result.h"
#include "token_session.h"

namespace {

using kelvo::channel::MethodCall;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;

constexpr std::uint32_t kBlock = 1024;
constexpr std::uint32_t kLookAhead = 8;
constexpr std::uint32_t kBlocks = 256;  // a 256 KiB file per run
constexpr std::int32_t kFlagFirst = 0x100;
constexpr std::int32_t kFlagLast = 0x200;

using FileOp = std::uint32_t (*)(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::int32_t*,
                                 std::int32_t, const char*, const char*, std::uint32_t);

// An unnamed output file, as the application's: the handler reaches it
// through /proc/self/fd/N.
struct Unnamed {
  int fd = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
  ~Unnamed() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }
  std::vector<std::uint8_t> Content() const {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
  }
};

std::vector<std::uint8_t> Source() {
  std::vector<std::uint8_t> bytes(kBlocks * kBlock);
  std::uint32_t x = 0x2545F491u;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return bytes;
}

// The blocks of a file as the callers send them: encryption in 1,024-byte
// pieces and an empty last block; decryption 1,024 bytes at first, then
// 1,032 (the 8 read ahead travel with the next block).
std::vector<std::vector<std::uint8_t>> Blocks(const std::vector<std::uint8_t>& file,
                                              bool encrypting) {
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t at = 0;
  if (encrypting) {
    for (; at < file.size(); at += kBlock) {
      blocks.emplace_back(file.begin() + at, file.begin() + at + kBlock);
    }
    blocks.emplace_back();
    return blocks;
  }
  // As the tool reads: 1,032 bytes at a time, all but the last 8 sent, those
  // 8 in front of the next block; the read that comes short is the last.
  std::vector<std::uint8_t> carried;
  for (;;) {
    const std::size_t got = std::min<std::size_t>(kBlock + kLookAhead, file.size() - at);
    const bool last = got < kBlock + kLookAhead;
    const std::size_t taken = last ? got : kBlock;
    std::vector<std::uint8_t> block = carried;
    block.insert(block.end(), file.begin() + at, file.begin() + at + taken);
    carried.assign(file.begin() + at + taken, file.begin() + at + got);
    at += got;
    blocks.push_back(std::move(block));
    if (last) {
      break;
    }
  }
  return blocks;
}

std::int32_t FlagsOf(std::size_t index, std::size_t count) {
  return (index == 0 ? kFlagFirst : 0) | (index + 1 == count ? kFlagLast : 0);
}

// The tool's way: two calls of the token layer and a write per block.
bool ThroughLayer(FileOp op, const std::vector<std::vector<std::uint8_t>>& blocks, int fd) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto flags = static_cast<std::uint32_t>(FlagsOf(i, blocks.size()));
    static const std::uint8_t kNothing = 0;
    const std::uint8_t* data = blocks[i].empty() ? &kNothing : blocks[i].data();
    const auto size = static_cast<std::uint32_t>(blocks[i].size());
    std::int32_t out_size = 0;
    if (op(data, size, nullptr, &out_size, 1, "", "", flags) != 0) {
      return false;
    }
    out.resize(out_size > 0 ? static_cast<std::size_t>(out_size) : 1);
    if (op(data, size, out.data(), &out_size, 1, "", "", flags) != 0 ||
        ::write(fd, out.data(), static_cast<std::size_t>(out_size)) != out_size) {
      return false;
    }
  }
  return true;
}

Value Arguments(const std::vector<std::uint8_t>& block, const std::string& path,
                std::int32_t flags) {
  Value::Map arguments;
  arguments.emplace_back(Value("enc_buf"), Value(Value::Bytes(block)));
  arguments.emplace_back(Value("dst_file"), Value(path));
  arguments.emplace_back(Value("pas_phr"), Value(""));
  arguments.emplace_back(Value("group_name"), Value(""));
  arguments.emplace_back(Value("mode"), Value(std::int32_t{1}));
  arguments.emplace_back(Value("flag"), Value(flags));
  return Value(std::move(arguments));
}

// The handler's way, its arguments built beforehand (the channel's decoding
// is not the handler's share).
bool ThroughHandler(const kelvo::CardWirePlugin& plugin, const char* method,
                    std::vector<Value>& arguments, double* handler_us) {
  double total = 0;
  for (Value& value : arguments) {
    std::optional<MethodReply> reply;
    const auto start = std::chrono::steady_clock::now();
    plugin.HandleMethodCall(MethodCall{method, std::move(value)},
                            std::make_unique<kelvo::bench::KeptResult>(&reply));
    total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                 .count();
    const auto* success = reply ? std::get_if<MethodSuccess>(&*reply) : nullptr;
    if (success == nullptr || success->result.as_int32() == nullptr ||
        *success->result.as_int32() != 0) {
      return false;
    }
  }
  *handler_us = total;
  return true;
}

// Per iteration the file goes through each way in turn (encryption, then
// decryption of the ciphertext the layer made); both outputs must agree
// (in length, for encryption).
void BM_TokenBlocks(benchmark::State& state) {
  const bool encrypting = state.range(0) != 0;
  const kelvo::bench::TokenSession session;
  if (!session.ready()) {
    state.SkipWithError("virtual token not available");
    return;
  }
  const kelvo::CardWirePlugin plugin;
  const std::vector<std::uint8_t> plain = Source();
  std::vector<std::uint8_t> input = plain;
  if (!encrypting) {
    Unnamed cipher;
    if (!ThroughLayer(EncryptFileData, Blocks(plain, true), cipher.fd)) {
      state.SkipWithError("the file to decrypt could not be made");
      return;
    }
    input = cipher.Content();
  }
  const auto blocks = Blocks(input, encrypting);
  const FileOp op = encrypting ? EncryptFileData : DecryptFileData;
  const char* method = encrypting ? "EncryptFile" : "DecryptFile";
  std::vector<double> layer_us, handler_us;
  for (auto _ : state) {
    Unnamed by_layer, by_handler;
    const auto start = std::chrono::steady_clock::now();
    if (!ThroughLayer(op, blocks, by_layer.fd)) {
      state.SkipWithError("the token layer refused a block");
      return;
    }
    layer_us.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    state.PauseTiming();
    std::vector<Value> arguments;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      arguments.push_back(Arguments(blocks[i], by_handler.path(), FlagsOf(i, blocks.size())));
    }
    state.ResumeTiming();
    double us = 0;
    if (!ThroughHandler(plugin, method, arguments, &us)) {
      state.SkipWithError("the handler refused a block");
      return;
    }
    handler_us.push_back(us);
    // Each encryption draws its own session key: only the length can agree.
    const auto layer_output = by_layer.Content();
    const auto handler_output = by_handler.Content();
    if (encrypting ? layer_output.size() != handler_output.size()
                   : layer_output != handler_output) {
      state.SkipWithError("the handler's output differs from the token layer's");
      return;
    }
  }
  std::sort(layer_us.begin(), layer_us.end());
  std::sort(handler_us.begin(), handler_us.end());
  const double n = static_cast<double>(blocks.size());
  const double layer = layer_us[layer_us.size() / 2] / n;
  const double handler = handler_us[handler_us.size() / 2] / n;
  state.counters["layer_us_per_block"] = layer;
  state.counters["handler_us_per_block"] = handler;
  state.counters["handler_extra_us"] = handler - layer;
}
BENCHMARK(BM_TokenBlocks)->ArgName("encrypt")->Arg(1)->Arg(0)->Iterations(15);

}  // namespace

BENCHMARK_MAIN();
