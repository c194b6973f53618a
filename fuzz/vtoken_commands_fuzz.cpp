// The virtual token's command handler with arbitrary commands. Tokens of
// four kinds (model, protocol, version) are provisioned once into a scratch
// folder; every input starts from a copy of one of their state files, loads
// it, and feeds it commands. Input: one setup byte (bits 0-2 choose the kind;
// with bit 7 set, a command length of 0 is a power cycle), then commands as
// a length byte L and L bytes (L = 255 is followed by a byte E and the
// command has 255 + E % 8 bytes). Every answer must carry a status word, and
// the state file the token keeps must load again at the end.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_token.h"
#include "token.h"

namespace {

using kelvo::vtoken::Bytes;
using kelvo::vtoken::Model;
using kelvo::vtoken::Protocol;
using kelvo::vtoken::ProvisionOptions;
using kelvo::vtoken::Token;

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "virtual token fuzz: %s\n", what);
    std::abort();
  }
}

std::string scratch;
// The provisioned states, by variant.
std::vector<std::string> states;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RemoveScratch() {
  DIR* folder = opendir(scratch.c_str());
  if (folder != nullptr) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") {
        unlink((scratch + "/" + name).c_str());
      }
    }
    closedir(folder);
  }
  rmdir(scratch.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = std::string(base) + "/kelvo-vtoken-fuzz-XXXXXX";
  Require(mkdtemp(pattern.data()) != nullptr, "no scratch folder");
  scratch = pattern;
  std::atexit(&RemoveScratch);
  // Variants: the large model on T=1 at version 6, the small model on T=0
  // at version 6, an old token of version 3 (no notepad area), one of
  // version 0.
  struct Variant {
    Model model;
    Protocol protocol;
    std::uint16_t version;
  };
  const Variant variants[] = {{Model::kOther, Protocol::kT1, 6},
                              {Model::kST23L80, Protocol::kT0, 6},
                              {Model::kOther, Protocol::kT1, 3},
                              {Model::kOther, Protocol::kT0, 0}};
  int index = 0;
  for (const Variant& variant : variants) {
    ProvisionOptions options;
    options.version = variant.version;
    options.model = variant.model;
    options.protocol = variant.protocol;
    kelvo::fuzz::SetFuzzTokenIdentity(options);
    const std::string path = scratch + "/state" + std::to_string(index++);
    std::string error;
    Require(Token::Provision(options, path, &error), "provisioning failed");
    states.push_back(ReadAll(path));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::uint8_t setup = data[0];
  const std::string path = scratch + "/token";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The large model's notepad area makes its state file ten times the
    // size of the others' (and every load and save that much slower), so
    // the smaller tokens get most of the inputs.
    static constexpr std::size_t kVariantOf[8] = {0, 1, 1, 1, 2, 2, 3, 3};
    const std::string& state = states[kVariantOf[setup % 8]];
    out.write(state.data(), static_cast<std::streamsize>(state.size()));
    Require(static_cast<bool>(out), "copying the state failed");
  }
  std::string error;
  std::unique_ptr<Token> token = Token::Load(path, &error);
  Require(token != nullptr, "a provisioned state does not load");
  std::size_t at = 1;
  while (at < size) {
    std::size_t length = data[at++];
    if (length == 0 && (setup & 0x80) != 0) {
      // A power cycle, as when the token is pulled and inserted again.
      token->PowerOff();
      token->PowerOn();
      continue;
    }
    if (length == 255 && at < size) {
      length += data[at++] % 8;
    }
    length = length < size - at ? length : size - at;
    const Bytes command(data + at, data + at + length);
    at += length;
    const Bytes answer = token->Process(command);
    Require(answer.size() >= 2 && answer.size() <= 258,
            "an answer without a status word, or longer than any reader takes");
  }
  token.reset();
  std::unique_ptr<Token> again = Token::Load(path, &error);
  Require(again != nullptr, "the state file the token kept does not load");
  return 0;
}
