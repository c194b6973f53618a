// The plug-in handler with arbitrary method calls: the input's first two
// bytes (little-endian) give the length of a method call envelope in the
// channel's standard method codec, the envelope follows, and the rest of the
// input is replayed as the token's answers behind the token layer (see
// token_script.h). Every call must get exactly one answer, and the answer
// must be one the channel can carry (it encodes and decodes to itself).
//
// The files a file operation writes go to a scratch folder the target makes
// and empties after every call: a destination in the call is replaced by a
// plain name inside it. The two connection methods are left out: they
// connect over PC/SC, which would drop the replaying hook.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "card_wire_plugin.h"
#include "channel/method_codec.h"
#include "channel/method_result.h"
#include "token_script.h"

namespace {

using kelvo::channel::MethodReply;
using kelvo::channel::Value;

int answers = 0;
MethodReply last_reply;

class CountingResult final : public kelvo::channel::MethodResult {
 protected:
  void Deliver(MethodReply reply) override {
    ++answers;
    last_reply = std::move(reply);
  }
};

std::string scratch;

void EmptyScratch() {
  DIR* folder = opendir(scratch.c_str());
  if (folder == nullptr) {
    return;
  }
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      unlink((scratch + "/" + name).c_str());
    }
  }
  closedir(folder);
}

void RemoveScratch() {
  EmptyScratch();
  rmdir(scratch.c_str());
}

// A file name made of the destination's plain characters, inside the
// scratch folder.
std::string ScratchPath(const std::string& destination) {
  std::string name;
  for (char c : destination) {
    if (name.size() < 32 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '_' || c == '-')) {
      name.push_back(c);
    }
  }
  return scratch + "/" + (name.empty() ? std::string("out") : name);
}

// Keeps the call's effects inside the target: destinations go to the
// scratch folder.
void Confine(Value& arguments) {
  Value::Map* map = arguments.as_map();
  if (map == nullptr) {
    return;
  }
  for (auto& [key, value] : *map) {
    const std::string* name = key.as_string();
    if (name == nullptr) {
      continue;
    }
    std::string* path = value.as_string();
    if (*name == "dst_file" && path != nullptr) {
      *path = ScratchPath(*path);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/kelvo-plugin-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("plugin fuzz: scratch folder");
    std::abort();
  }
  scratch = pattern;
  std::atexit(&RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvo;
  if (size < 2) {
    return 0;
  }
  std::size_t envelope = static_cast<std::size_t>(data[0] | data[1] << 8);
  envelope = envelope < size - 2 ? envelope : size - 2;
  channel::Decoded<channel::MethodCall> call =
      channel::DecodeMethodCall(std::span<const std::uint8_t>(data + 2, envelope));
  if (!call.ok()) {
    return 0;
  }
  if (call.value->method == "Connect" || call.value->method == "CheckOneKelvo") {
    return 0;
  }
  Confine(call.value->arguments);

  fuzz::ConnectWith(fuzz::AcceptingHook());
  fuzz::SetAnswers(data + 2 + envelope, size - 2 - envelope);
  OpenReaderContext(fuzz::ReplayHook());

  answers = 0;
  const CardWirePlugin plugin;
  plugin.HandleMethodCall(*call.value, std::make_unique<CountingResult>());
  fuzz::Require(answers == 1, "plug-in: a call not answered exactly once");
  // The channel carries the answer back: it encodes and reads as itself.
  const std::vector<std::uint8_t> encoded = channel::EncodeReply(last_reply);
  const channel::Decoded<MethodReply> decoded = channel::DecodeReply(encoded);
  fuzz::Require(decoded.ok() && *decoded.value == last_reply,
                "plug-in: an answer the channel cannot carry");
  EmptyScratch();
  return 0;
}
