// Writes seeds for the token fuzz targets by running the token layer against
// freshly provisioned virtual tokens in-process, so that the fuzzers start
// from what a token really answers and what the layer really sends:
//   ANSWERS/  token_answers_fuzz: operation scripts and the answers recorded
//   PLUGIN/   plugin_call_fuzz: one method call each and its answers (the PIN
//             or PUK verified beforehand, unrecorded)
//   COMMANDS/ vtoken_commands_fuzz: the commands the operation scripts sent
// Usage: make_token_seeds ANSWERS PLUGIN COMMANDS
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "card/hook.h"
#include "card_wire_plugin.h"
#include "channel/method_codec.h"
#include "channel/method_result.h"
#include "fuzz_token.h"
#include "token.h"
#include "token_script.h"

namespace {

using kelvo::vtoken::Token;

// Answers for the current seed, in the length-prefixed form Replay reads. The hook carries no
// context argument, so Record reaches this stream, commands and token_hook as globals.
std::vector<std::uint8_t> recorded;
std::vector<std::uint8_t> commands;
CardTransmitHook token_hook = nullptr;

// Stands between the layer and the virtual token, so token_hook must be set before the layer is
// pointed here. response_length holds the buffer's room on entry and the answer's length once
// token_hook returns, so the answer can only be logged after the call.
void Record(const std::uint8_t* command, std::uint32_t command_length, std::uint8_t* response,
            std::uint32_t* response_length) {
  token_hook(command, command_length, response, response_length);
  kelvo::fuzz::AppendAnswer(&recorded, response, *response_length);
  // The virtual token fuzz target's encoding of the command.
  if (command_length < 255) {
    // One length byte below 255, otherwise 255 and the excess: a 4-byte command is stored as 4 and
    // its bytes, a full one of 260 bytes as 255, 5 and its bytes.
    commands.push_back(static_cast<std::uint8_t>(command_length));
  } else {
    commands.push_back(255);
    commands.push_back(static_cast<std::uint8_t>(command_length - 255));
  }
  commands.insert(commands.end(), command, command + command_length);
}

void WriteSeed(const std::string& path, const std::vector<std::uint8_t>& seed) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

// Each seed gets its own token, so a PIN changed or a group created by one script does not show in
// the next. The caller removes the state file. A failure ends the program, so the result is never
// null.
std::unique_ptr<Token> NewToken(const std::string& state) {
  kelvo::vtoken::ProvisionOptions options;
  kelvo::fuzz::SetFuzzTokenIdentity(options);
  std::string error;
  if (!Token::Provision(options, state, &error)) {
    std::fprintf(stderr, "provisioning failed: %s\n", error.c_str());
    std::exit(1);
  }
  std::unique_ptr<Token> token = Token::Load(state, &error);
  if (!token) {
    std::fprintf(stderr, "loading failed: %s\n", error.c_str());
    std::exit(1);
  }
  return token;
}

// The handler needs something to reply to, but a seed keeps only the call and the token's answers,
// so the reply is dropped.
class IgnoredResult final : public kelvo::channel::MethodResult {
 protected:
  void Deliver(kelvo::channel::MethodReply) override {}
};

using kelvo::channel::Value;

Value Args(std::vector<std::pair<std::string, Value>> entries) {
  Value::Map map;
  for (auto& [key, value] : entries) {
    map.emplace_back(Value(key), std::move(value));
  }
  return Value(std::move(map));
}

Value T(const std::string& text) {
  return Value(text);
}

Value I(std::int32_t number) {
  return Value(number);
}

struct Script {
  const char* name;
  std::vector<std::uint8_t> control;
};

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_token_seeds ANSWERS PLUGIN COMMANDS\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string plugin_out = argv[2];
  const std::string commands_out = argv[3];
  char folder_template[] = "/tmp/kelvo-seeds-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) {
    return 1;
  }
  // Operation scripts (see RunScript for the meaning of the bytes).
  const std::vector<std::uint8_t> pin = {12, 0, 1, 0, 0};
  // Operation 12 (Secrets), choice 1 (VerifyPUK), a text of kind 1 with index 1 in kSecrets, then
  // a text of kind 0, which is missing. The last byte must stay: Secrets draws two texts even for
  // a choice that uses one, and would otherwise swallow the next operation's number.
  const std::vector<std::uint8_t> puk = {12, 1, 1, 1, 0};
  // Operation 13, choice 0 (CreateGroup): kind 3 with index 0 names "team", kind 1 with index 0
  // gives the phrase "1234".
  const std::vector<std::uint8_t> create_group = {13, 0, 3, 0, 1, 0};
  std::vector<std::uint8_t> blob(36, 0x11);
  // In file_encrypt_token, after the PIN, 4 is EncryptFile, 0 gives mode 1, 0 and 0 leave out
  // phrase and group, 0 means not fast, 0 and 100 a file of 100 bytes, 1 two chunks, and 0 and 3 a
  // first chunk of 8 * (1 + 3) = 32 bytes, which leaves 68 for the last.
  const std::vector<Script> scripts = {
      {"identity", {0, 1, 15}},
      {"message_encrypt", Join({pin, {2, 0, 0, 0, 1, 20, 1}, {2, 1, 1, 0, 0, 1, 40, 1}})},
      {"message_decrypt",
       Join({pin, {3, 0, 0, 0, 2, 10}, std::vector<std::uint8_t>(46, 0x42), {0, 1}})},
      {"message_group", Join({pin, create_group, {2, 2, 1, 0, 3, 0, 1, 20, 1}})},
      {"file_encrypt_token", Join({pin, {4, 0, 0, 0, 0, 0, 100, 1, 0, 3}})},
      {"file_encrypt_fast", Join({pin, {4, 1, 0, 0, 1, 0, 100, 1, 0, 3}})},
      {"file_decrypt_token", Join({pin, {5, 0, 0, 0, 0, 1}, blob, {0, 50, 1, 1, 0}})},
      {"file_decrypt_fast", Join({pin, {5, 0, 0, 0, 1, 1}, blob, {0, 50, 1, 1, 1, 0, 3}})},
      {"groups", Join({pin, create_group, {6}, {13, 1, 3, 0, 3, 1}, {6}})},
      {"request_invite", Join({pin,
                               create_group,
                               {7, 1, 0, 1},
                               {8, 3, 0, 20},
                               std::vector<std::uint8_t>(20, 0x33),
                               {0, 1}})},
      {"accept", Join({pin, {9, 30}, std::vector<std::uint8_t>(30, 0x44), {0, 3, 2, 1, 0}})},
      {"notepad", Join({pin,
                        {10, 0, 6},
                        {10, 1, 0, 50, 1, 0, 0},
                        {10, 2, 100, 0, 0},
                        {10, 3, 0x02, 0x00, 0, 0}})},
      {"duplication_export", Join({puk, {11, 1, 1, 0, 1}})},
      {"duplication_import",
       Join({puk, {11, 1, 1, 1, 1, 10}, std::vector<std::uint8_t>(10, 7), {1}})},
      {"secrets", Join({pin, {12, 6, 1, 0, 1, 2}, {12, 10, 0, 0, 6}, {12, 11, 0, 0}})},
      {"notepad_area", Join({pin, {14, 2, 6}, {14, 1, 6}, {14, 0, 0}})},
  };

  int index = 0;
  for (const Script& script : scripts) {
    const std::string state = std::string(folder) + "/token" + std::to_string(index++);
    std::unique_ptr<Token> token = NewToken(state);
    token_hook = kelvo::vtoken::AttachHook(token.get());
    // The connection goes through the accepting hook and the recorder comes in only with
    // OpenReaderContext, the same order as in token_answers_fuzz. That keeps the recorded answers
    // in line with the commands sent when the target replays them.
    kelvo::fuzz::ConnectWith(kelvo::fuzz::AcceptingHook());
    recorded.clear();
    // The setup byte: each token variant in turn, power cycles allowed in
    // every other seed.
    commands.assign(1, static_cast<std::uint8_t>((index % 8) | (index % 2 == 0 ? 0x00 : 0x80)));
    OpenReaderContext(&Record);
    kelvo::fuzz::RunScript(script.control.data(), script.control.size(), &Record);
    // The token is destroyed at the end of this pass, so it is detached first.
    kelvo::vtoken::AttachHook(nullptr);
    unlink(state.c_str());

    std::vector<std::uint8_t> seed;
    // The target reads this byte as the length of the control bytes, so a script must stay within
    // 255 bytes; a longer one would be announced modulo 256 and its tail replayed as answers.
    seed.push_back(static_cast<std::uint8_t>(script.control.size()));
    seed.insert(seed.end(), script.control.begin(), script.control.end());
    seed.insert(seed.end(), recorded.begin(), recorded.end());
    WriteSeed(out + "/" + script.name, seed);
    WriteSeed(commands_out + "/" + script.name, commands);
    std::printf("%s: %zu bytes, %zu of answers\n", script.name, seed.size(), recorded.size());
  }

  // Plug-in calls: (name, method, arguments, verify the PUK instead of the PIN).
  struct Call {
    const char* name;
    const char* method;
    Value arguments;
    bool puk;
    bool with_group = false;  // a group "team" is created beforehand
  };
  const std::vector<std::uint8_t> some_bytes(100, 0x61);
  // The file calls name a destination in this run's folder, which becomes part of the envelope;
  // plugin_call_fuzz swaps it for a name in its own scratch folder.
  const std::vector<Call> calls = {
      {"get_sn", "GetSN", Value(), false},
      {"get_card_ver", "GetCardVer", Value(), false},
      {"get_error", "GetError", Value(), false},
      {"verify_pin", "VerifyPIN",
       Args({{"pin", T(kelvo::fuzz::kFuzzPin)}, {"is_old_ver", Value(false)}}), false},
      {"encrypt_mes", "EncryptMes",
       Args({{"mes", T("hello")}, {"pas_phr", T("")}, {"group_name", T("")}, {"mode", I(1)}}),
       false},
      {"encrypt_file", "EncryptFile",
       Args({{"enc_buf", Value(Value::Bytes(some_bytes))},
             {"dst_file", T(std::string(folder) + "/out.enc")},
             {"pas_phr", T("")},
             {"group_name", T("")},
             {"mode", I(1)},
             {"flag", I(0x301)}}),
       false},
      {"decrypt_file", "DecryptFile",
       Args({{"enc_buf", Value(Value::Bytes(some_bytes))},
             {"dst_file", T(std::string(folder) + "/out.txt")},
             {"pas_phr", T("")},
             {"group_name", T("")},
             {"mode", I(1)},
             {"flag", I(0x300)}}),
       false},
      {"group_list", "GetGroupList", Value(), false, true},
      {"create_group", "CreateGroup", Args({{"group_name", T("team")}, {"pas_phr", T("1234")}}),
       false},
      {"create_request", "CreateRequestForGroup", Args({{"pas_phr", T("1234")}}), false},
      {"read_note", "ReadNote", Args({{"off", I(0)}, {"size", I(300)}}), false},
      {"write_note", "WriteNote", Args({{"data", Value(Value::Bytes(some_bytes))}, {"off", I(0)}}),
       false},
      {"note_inf", "GetNoteInf", Args({{"ver", I(6)}}), false},
      {"clear_note", "ClearNote", Args({{"ver", I(6)}}), false},
      {"get_dubl", "GetDublData", Args({{"src_puk", T(kelvo::fuzz::kFuzzPuk)}}), true},
      {"set_dubl", "SetDublData",
       Args({{"dst_puk", T(kelvo::fuzz::kFuzzPuk)}, {"data", T("0103AABBCC")}}), true},
      {"not_implemented", "NfcTransmit", Args({{"apdu", Value(Value::Bytes(some_bytes))}}), false},
  };
  for (const Call& call : calls) {
    const std::string state = std::string(folder) + "/token" + std::to_string(index++);
    std::unique_ptr<Token> token = NewToken(state);
    token_hook = kelvo::vtoken::AttachHook(token.get());
    kelvo::fuzz::ConnectWith(token_hook);
    // Done on the real token ahead of the recording, so that the call meets a verified secret
    // while the seed holds only the answers to the call itself. Moving this below the switch to
    // Record would put extra answers in front and shift the replay.
    if (call.puk) {
      VerifyPUK(kelvo::fuzz::kFuzzPuk);
    } else {
      VerifyPIN(kelvo::fuzz::kFuzzPin, 0);
    }
    if (call.with_group) {
      CreateGroup("team", "1234");
    }
    recorded.clear();
    OpenReaderContext(&Record);
    const kelvo::channel::MethodCall method_call{call.method, call.arguments};
    kelvo::CardWirePlugin().HandleMethodCall(method_call, std::make_unique<IgnoredResult>());
    kelvo::vtoken::AttachHook(nullptr);
    unlink(state.c_str());
    const std::vector<std::uint8_t> envelope = kelvo::channel::EncodeMethodCall(method_call);
    // The envelope's length, low byte first, as plugin_call_fuzz reads it: 300 bytes (0x012C) give
    // 0x2C, 0x01.
    std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(envelope.size()),
                                      static_cast<std::uint8_t>(envelope.size() >> 8)};
    seed.insert(seed.end(), envelope.begin(), envelope.end());
    seed.insert(seed.end(), recorded.begin(), recorded.end());
    WriteSeed(plugin_out + "/" + call.name, seed);
    std::printf("%s: %zu bytes\n", call.name, seed.size());
  }
  // rmdir removes only an empty folder. The state files went in the loops, which leaves the two
  // files the file calls may have written; unlink on one that was never made simply fails.
  unlink((std::string(folder) + "/out.enc").c_str());
  unlink((std::string(folder) + "/out.txt").c_str());
  rmdir(folder);
  return 0;
}
