/*
 * Provisions a token in a fresh temporary folder, loads it back, then connects, selects and
 * verifies through the token layer. Setup stops at the first failed step and leaves ready_ false;
 * the destructor cleans up after partial setups too. Sessions share the global cur_context and the
 * hook, so their lifetimes must not overlap.
 */
#include "token_session.h"

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "card/hook.h"
#include "card_wire/token_layer.h"
#include "context.h"
#include "token.h"

namespace kelvo::bench {
namespace {
// Benchmark secrets of a throw-away token; nothing here protects anything.
constexpr char kPin[] = "1234";
}  // namespace

TokenSession::TokenSession() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/kelvo_bench_XXXXXX";
  // mkdtemp rewrites the X's in place; dir_ stays empty if it fails, so the destructor removes
  // nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    return;
  }
  dir_ = pattern;
  kelvo::vtoken::ProvisionOptions options;
  options.pin = kPin;
  options.puk = "87654321";
  options.wipe_password = "wipe-it";
  options.notepad_password = "notes!";
  options.admin_code = {1, 2, 3, 4, 5, 6, 7, 8};
  std::string error;
  const std::string state = dir_ + "/token";
  if (!kelvo::vtoken::Token::Provision(options, state, &error)) {
    return;
  }
  token_ = kelvo::vtoken::Token::Load(state, &error);
  // Short-circuiting keeps the order connect, select, verify; 4 is the length of kPin without its
  // terminator.
  if (token_ == nullptr || ConnectToKelvo(kelvo::vtoken::AttachHook(token_.get()), 1) != 0 ||
      APDU_SelectApplication(cur_context.reader) != 0 ||
      APDU_VerifyPassword(cur_context.reader, 0x05, reinterpret_cast<const uint8_t*>(kPin), 4) !=
          0) {
    return;
  }
  ready_ = true;
}

TokenSession::~TokenSession() {
  if (cur_context.reader != nullptr) {
    FreeReaderStruct(cur_context.reader);
    cur_context.reader = nullptr;
  }
  // Members are destroyed after this body, so the hook is detached while token_ still exists.
  kelvo::vtoken::AttachHook(nullptr);
  CloseReaderContext();
  std::error_code ignored;
  if (!dir_.empty()) {
    std::filesystem::remove_all(dir_, ignored);
  }
}

}  // namespace kelvo::bench
