// A token pulled out in the middle of an operation, and pcscd restarted in
// the middle of a session, with one virtual token at a time in the vpcd
// readers and the operations called through the plug-in channel as the
// application calls them. Operations between two tokens (group request,
// invitation and acceptance; duplication data and its import) pass texts,
// so each token takes its part alone.
//
// Each operation runs once to learn how many commands it sends (N, read from
// the token's own log of commands), then once for every k in 1..N on a fresh
// copy of the same token state with the card pulled right after command k
// (kelvo_vtoken serve --remove-after: command k is carried out and answered,
// then the card is gone). Before the last command the operation must report
// failure and leave no output a caller would take as its result;
// the token keeps a consistent state (a password is the old or the new one,
// never neither); and once the token is back and connected again, the
// operation succeeds. Pulled after the last command, the operation has all
// its answers: it may report success, and then its output must be whole.

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "card_wire/plugin_channel.h"
#include "card_wire/token_layer.h"
#include "card_wire_plugin.h"
#include "channel/method_channel.h"
#include "context.h"
#include "pcsc_env.h"
#include "plugin_channel.h"
#include "test_secrets.h"

namespace {

namespace fs = std::filesystem;

using kelvo::channel::Message;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;
using kelvo::test::PcscEnv;

constexpr int kPort = 36550;
// The secrets the tokens are provisioned with, and new values.
using kelvo::test::secrets::kNewNotepadPassword;
using kelvo::test::secrets::kNewPin;
using kelvo::test::secrets::kNewPuk;
using kelvo::test::secrets::kNewWipePassword;
using kelvo::test::secrets::kNotepadPassword;
using kelvo::test::secrets::kPhrase;
using kelvo::test::secrets::kPin;
using kelvo::test::secrets::kPuk;
using kelvo::test::secrets::kWipePassword;
constexpr char kToken[] = "t";
constexpr std::int32_t kWrongPassword = 107;
constexpr std::int32_t kPasswordBlocked = 108;
constexpr std::int32_t kFirstAndLastBlock = 0x300;

using kelvo::test::DirectPlugin;

void Disconnect() {
  kelvo::test::DisconnectReaders();
}

Value Map(std::vector<std::pair<std::string, Value>> entries) {
  return kelvo::test::ArgumentMap(std::move(entries));
}

Value Text(const char* key, const std::string& value) {
  return Map({{key, Value(value)}});
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder.
std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Waits, bounded, until pcscd shows the reader without a card; in the
// process, since a helper program started for it costs more than the wait.
bool AwaitNoCard(const char* reader) {
  SCARDCONTEXT context = 0;
  if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
    return false;
  }
  SCARD_READERSTATE state{};
  state.szReader = reader;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  bool empty = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!empty && std::chrono::steady_clock::now() < limit) {
    const LONG result = SCardGetStatusChange(context, 250, &state, 1);
    if (result == SCARD_S_SUCCESS) {
      empty = (state.dwEventState & SCARD_STATE_PRESENT) == 0;
      state.dwCurrentState = state.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    } else if (result != static_cast<LONG>(SCARD_E_TIMEOUT)) {
      break;
    }
  }
  SCardReleaseContext(context);
  return empty;
}

// One operation as the test drives it.
struct Operation {
  std::string label;
  // The token state every run starts from (copied afresh for each run).
  std::string state;
  // After Connect, before the operation: logins and host-side set-up.
  std::function<void()> prepare;
  // The operation; its result code (0 success), or for operations that
  // answer with a text, 0 for a text and -1 for the empty answer of failure.
  std::function<std::int32_t()> run;
  // On the same connection right after the operation: checks the output (the
  // files, the answer) against the reported result.
  std::function<void(bool succeeded)> after;
  // On the token put back and connected again: checks the token's state and
  // that the operation succeeds now. Returns true when it found the
  // operation already carried out by the token before the card went.
  std::function<bool()> recover;
};

class RemovalFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("KELVO_ADMIN_CODE", "0102030405060708", 1);  // the demo tokens' code
    env_ = std::make_unique<PcscEnv>("removal", kPort);
    plugin_ = std::make_unique<DirectPlugin>();
    // Beside the environment, in the test's own folder of the build tree.
    const char* test_dir = std::getenv("PCSC_TEST_DIR");
    folder_ =
        (test_dir != nullptr ? std::string(test_dir) : ::testing::TempDir()) + "/removal_work";
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "/files");
  }
  static void TearDownTestSuite() {
    Disconnect();
    plugin_.reset();
    env_.reset();
    std::cout << "removal runs: " << total_runs_ << " in all\n";
  }
  void SetUp() override { ASSERT_TRUE(env_->started()); }
  void TearDown() override {
    Disconnect();
    if (inserted_) {
      env_->Stop(kToken);
      inserted_ = false;
    }
  }

  // One call through the channel; the decoded reply.
  static MethodReply Call(const std::string& method, Value arguments = Value()) {
    return plugin_->Call(method, std::move(arguments));
  }
  static Value Result(const std::string& method, Value arguments = Value()) {
    return plugin_->Result(method, std::move(arguments));
  }
  // A method that answers with a code; -2 for any other answer.
  static std::int32_t Code(const std::string& method, Value arguments = Value()) {
    const Value result = Result(method, std::move(arguments));
    const auto code = result.as_integer();
    EXPECT_TRUE(code.has_value()) << method;
    return code.has_value() ? static_cast<std::int32_t>(*code) : -2;
  }
  // A method that answers with a text, empty on failure.
  static std::string Answer(const std::string& method, Value arguments) {
    const Value result = Result(method, std::move(arguments));
    EXPECT_NE(result.as_string(), nullptr) << method;
    return result.as_string() != nullptr ? *result.as_string() : std::string();
  }
  static std::int32_t Connect() { return Code("Connect", Map({{"isNFC", Value(false)}})); }
  static std::int32_t VerifyPin(const std::string& pin) {
    return Code("VerifyPIN", Map({{"pin", Value(pin)}, {"is_old_ver", Value(false)}}));
  }
  static Value Block(const std::vector<std::uint8_t>& data, const std::string& path) {
    return Map({{"enc_buf", Value(Value::Bytes(data))},
                {"dst_file", Value(path)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value("")},
                {"group_name", Value("")},
                {"flag", Value(kFirstAndLastBlock)}});
  }
  static Value Message(const std::string& text) {
    return Map({{"mes", Value(text)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value("")},
                {"group_name", Value("")}});
  }
  // Whether the current token lists a group of that name (own or joined).
  static bool Listed(const std::string& name) {
    const Value list = Result("GetGroupList", Value(Value::Map{}));
    EXPECT_NE(list.as_list(), nullptr);
    if (list.as_list() == nullptr) {
      return false;
    }
    for (const Value& entry : *list.as_list()) {
      const std::string* text = entry.as_string();
      if (text != nullptr && text->size() >= name.size() &&
          text->compare(text->size() - name.size(), name.size(), name) == 0) {
        return true;
      }
    }
    return false;
  }

  // The commands the token in the slot has answered since its log began.
  static std::uint64_t Commands() {
    std::ifstream log(env_->TokenLog(kToken));
    std::uint64_t count = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.find(" -> ") != std::string::npos) {
        ++count;
      }
    }
    return count;
  }
  // Serves a copy of `state` with the given serve options; the
  // copy is the token's state from then on.
  void Serve(const std::string& state, const std::string& options) {
    fs::copy_file(state, Work(), fs::copy_options::overwrite_existing);
    PutBack(options);
  }
  // Puts the working token (as the last run left it) into a reader. The
  // two readers take turns: pcscd notices a card gone only at its next poll,
  // and the other reader has been empty long enough. The application finds
  // a token in either.
  void PutBack(const std::string& options) {
    slot_ = 1 - slot_;
    ASSERT_TRUE(AwaitNoCard(slot_ == 0 ? PcscEnv::kReader0 : PcscEnv::kReader1));
    ASSERT_TRUE(env_->Insert(kToken, Work(), slot_, "--verbose " + options));
    inserted_ = true;
  }
  void Pull() {
    ASSERT_TRUE(env_->Stop(kToken));
    inserted_ = false;
  }
  // Keeps the working token's state as a starting point of its own.
  static std::string Keep(const std::string& name) {
    const std::string path = folder_ + "/" + name + ".state";
    fs::copy_file(Work(), path, fs::copy_options::overwrite_existing);
    return path;
  }
  static std::string Work() { return folder_ + "/work.state"; }
  static std::string Files() { return folder_ + "/files"; }
  static void EmptyFiles() {
    fs::remove_all(Files());
    fs::create_directories(Files());
  }

  // Runs `operation` unfaulted, then pulled after each of its commands.
  void Exercise(const Operation& operation) {
    SCOPED_TRACE(operation.label);
    // Unfaulted: M commands before the operation, N for it.
    std::uint64_t base = Commands();
    Serve(operation.state, "");
    ASSERT_EQ(Connect(), 0);
    operation.prepare();
    ASSERT_FALSE(HasFatalFailure());
    const std::uint64_t before = Commands() - base;
    ASSERT_EQ(operation.run(), 0) << "unfaulted";
    const std::uint64_t commands = Commands() - base - before;
    operation.after(true);
    ASSERT_GT(commands, 0u);
    Pull();

    int failed = 0;
    int committed = 0;
    std::set<std::int32_t> codes;
    for (std::uint64_t k = 1; k <= commands; ++k) {
      SCOPED_TRACE("card pulled after command " + std::to_string(k) + " of " +
                   std::to_string(commands));
      base = Commands();
      Serve(operation.state, "--remove-after " + std::to_string(before + k));
      ASSERT_EQ(Connect(), 0);
      operation.prepare();
      ASSERT_FALSE(HasFatalFailure());
      ASSERT_EQ(Commands() - base, before) << "the steps before the operation changed";
      const std::int32_t code = operation.run();
      EXPECT_EQ(Commands() - base, before + k) << "the card went at another command";
      if (k < commands) {
        EXPECT_NE(code, 0) << "success reported for an operation cut short";
        EXPECT_NE(code, kWrongPassword) << "a pulled card reported as a wrong password";
        EXPECT_NE(code, kPasswordBlocked) << "a pulled card reported as a blocked password";
      }
      if (code != 0) {
        ++failed;
        codes.insert(code);
        EXPECT_NE(Answer("GetError", Value()), "") << "no error text for code " << code;
      }
      operation.after(code == 0);
      ASSERT_TRUE(env_->AwaitGone(kToken));
      inserted_ = false;

      // Back in, and connected again as the application does on a new
      // attempt: no clean-up of the old connection beforehand.
      PutBack("");
      ASSERT_EQ(Connect(), 0);
      if (operation.recover()) {
        ++committed;
      }
      ASSERT_FALSE(HasFatalFailure());
      Pull();
      ++total_runs_;
    }
    std::string code_list;
    for (std::int32_t code : codes) {
      code_list += " " + std::to_string(code);
    }
    std::cout << operation.label << ": " << commands << " commands (" << before << " before), "
              << commands << " removal runs, " << failed << " reported failure (codes" << code_list
              << "), " << committed << " found carried out on the token\n";
  }

  static std::unique_ptr<PcscEnv> env_;
  static std::unique_ptr<DirectPlugin> plugin_;
  static std::string folder_;
  static int total_runs_;
  static int slot_;
  bool inserted_ = false;
};
std::unique_ptr<PcscEnv> RemovalFlow::env_;
std::unique_ptr<DirectPlugin> RemovalFlow::plugin_;
std::string RemovalFlow::folder_;
int RemovalFlow::total_runs_ = 0;
int RemovalFlow::slot_ = 1;

// Runs `run` on a thread of its own; a run that does not end in time is a
// hang, and the test program ends at once rather than waiting for ctest.
std::int32_t Bounded(const std::function<std::int32_t()>& run) {
  auto future = std::async(std::launch::async, run);
  if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    std::cerr << "an operation hangs after pcscd restarted\n";
    std::_Exit(1);
  }
  return future.get();
}

std::vector<std::uint8_t> Plain() {
  std::vector<std::uint8_t> plain(700);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return plain;
}

TEST_F(RemovalFlow, PasswordChangesLeaveTheOldOrTheNewPassword) {
  const std::string fresh = env_->Provision("passwords", "--serial 4B454C564F1001");
  ASSERT_FALSE(fresh.empty());
  struct Password {
    const char* label;
    std::string change;
    const char* old_key;
    const char* new_key;
    std::string verify;
    std::string old_value;
    std::string new_value;
  };
  const Password passwords[] = {
      {"PIN change", "ChangePIN", "pin", "new_pin", "VerifyPIN", kPin, kNewPin},
      {"PUK change", "ChangePUK", "puk", "new_puk", "VerifyPUK", kPuk, kNewPuk},
      {"wipe password change", "ChangeClear", "pas", "new_pas", "VerifyClear", kWipePassword,
       kNewWipePassword},
      {"notepad password change", "ChangeNotePas", "pas", "new_pas", "VerifyNotePas",
       kNotepadPassword, kNewNotepadPassword},
  };
  for (const Password& password : passwords) {
    const auto verify = [&password](const std::string& value) {
      if (password.verify == "VerifyPIN") {
        return VerifyPin(value);
      }
      return Code(password.verify, Text("pin", value));
    };
    const auto change = [&password](const std::string& from, const std::string& to) {
      return Code(password.change,
                  Map({{password.old_key, Value(from)}, {password.new_key, Value(to)}}));
    };
    Exercise({password.label, fresh, [] {},
              [&] { return change(password.old_value, password.new_value); }, [](bool) {},
              [&] {
                const bool old_works = verify(password.old_value) == 0;
                const bool new_works = verify(password.new_value) == 0;
                EXPECT_NE(old_works, new_works) << "exactly one of the old and the new works";
                if (new_works) {
                  // Changed on the token before the card went: the change
                  // back works from the password now in force.
                  EXPECT_EQ(change(password.new_value, password.old_value), 0);
                  EXPECT_EQ(verify(password.old_value), 0);
                  return true;
                }
                EXPECT_EQ(change(password.old_value, password.new_value), 0);
                EXPECT_EQ(verify(password.new_value), 0);
                EXPECT_NE(verify(password.old_value), 0);
                return false;
              }});
    if (HasFatalFailure()) {
      return;
    }
  }
}

TEST_F(RemovalFlow, FileEncryptionAndDecryptionLeaveNoClaimedOutput) {
  const std::vector<std::uint8_t> plain = Plain();
  const std::string fresh = env_->Provision("files", "--serial 4B454C564F1002");
  ASSERT_FALSE(fresh.empty());
  const std::string encrypted = Files() + "/out.crypt";
  const std::string decrypted = Files() + "/out.plain";
  const std::string check = Files() + "/check.plain";

  // A file encrypted by this token, for the decryption runs.
  EmptyFiles();
  Serve(fresh, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);
  ASSERT_EQ(Code("EncryptFile", Block(plain, encrypted)), 0);
  const std::vector<std::uint8_t> cipher = ReadFile(encrypted);
  ASSERT_EQ(cipher.size(), 48 + plain.size() + 4);
  Pull();

  const auto encrypt = [&] { return Code("EncryptFile", Block(plain, encrypted)); };
  Exercise({"token-mode file encryption", fresh,
            [&] {
              ASSERT_EQ(VerifyPin(kPin), 0);
              EmptyFiles();
            },
            encrypt,
            [&](bool succeeded) {
              if (succeeded) {
                EXPECT_EQ(ReadFile(encrypted).size(), 48 + plain.size() + 4);
              } else {
                EXPECT_EQ(Listing(Files()), std::set<std::string>{})
                    << "a failed encryption leaves a file behind";
              }
            },
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              EmptyFiles();
              EXPECT_EQ(encrypt(), 0);
              EXPECT_EQ(Code("DecryptFile", Block(ReadFile(encrypted), check)), 0);
              EXPECT_EQ(ReadFile(check), plain);
              return false;
            }});
  ASSERT_FALSE(HasFatalFailure());

  // The output name holds an older file: a failed decryption keeps it whole.
  const std::vector<std::uint8_t> older = {'o', 'l', 'd', 'e', 'r'};
  const auto decrypt = [&] { return Code("DecryptFile", Block(cipher, decrypted)); };
  Exercise({"token-mode file decryption", fresh,
            [&] {
              ASSERT_EQ(VerifyPin(kPin), 0);
              EmptyFiles();
              WriteFile(decrypted, older);
            },
            decrypt,
            [&](bool succeeded) {
              EXPECT_EQ(Listing(Files()), std::set<std::string>{"out.plain"});
              EXPECT_EQ(ReadFile(decrypted), succeeded ? plain : older);
            },
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              EXPECT_EQ(decrypt(), 0);
              EXPECT_EQ(ReadFile(decrypted), plain);
              return false;
            }});
}

TEST_F(RemovalFlow, GroupCreationInvitationAndAcceptance) {
  const std::string phrase = kPhrase;
  const std::string a = env_->Provision("a", "--serial 4B454C564F1003");
  const std::string b = env_->Provision("b", "--serial 4B454C564F1004");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const auto request = [&] { return Answer("CreateRequestForGroup", Text("pas_phr", phrase)); };

  // A administers "Team"; B asks to join; A invites B.
  Serve(a, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);
  ASSERT_EQ(Code("CreateGroup", Map({{"group_name", Value("Team")}, {"pas_phr", Value(phrase)}})),
            0);
  Pull();
  const std::string a_team = Keep("a_team");
  Serve(b, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);
  const std::string request_text = request();
  ASSERT_FALSE(request_text.empty());
  Pull();
  const std::string b_asked = Keep("b_asked");
  const auto invite = [&] {
    return Answer("CreateInviteForGroup",
                  Map({{"group_name", Value("Team")}, {"group_data", Value(request_text)}}));
  };
  Serve(a_team, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);
  const std::string invitation = invite();
  ASSERT_FALSE(invitation.empty());
  Pull();

  const auto login = [] { ASSERT_EQ(VerifyPin(kPin), 0); };
  const auto create = [&] {
    return Code("CreateGroup", Map({{"group_name", Value("отдел")}, {"pas_phr", Value(phrase)}}));
  };
  Exercise({"group creation", a_team, login, create, [](bool) {},
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              if (Listed("отдел")) {
                return true;
              }
              EXPECT_EQ(create(), 0);
              EXPECT_TRUE(Listed("отдел"));
              return false;
            }});
  ASSERT_FALSE(HasFatalFailure());

  // The answers of request and invitation are texts: empty on failure.
  Exercise({"group request", b, login, [&] { return request().empty() ? -1 : 0; }, [](bool) {},
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              EXPECT_FALSE(request().empty());
              return false;
            }});
  ASSERT_FALSE(HasFatalFailure());
  Exercise({"group invitation", a_team, login, [&] { return invite().empty() ? -1 : 0; },
            [](bool) {},
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              EXPECT_FALSE(invite().empty());
              return false;
            }});
  ASSERT_FALSE(HasFatalFailure());

  const auto accept = [&] {
    return Code("AcceptInviteForGroup", Map({{"group_name", Value("Команда")},
                                             {"group_data", Value(invitation)},
                                             {"pas_phr", Value(phrase)}}));
  };
  Exercise({"group acceptance", b_asked, login, accept, [](bool) {},
            [&] {
              EXPECT_EQ(VerifyPin(kPin), 0);
              if (Listed("Команда")) {
                return true;
              }
              EXPECT_EQ(accept(), 0);
              EXPECT_TRUE(Listed("Команда"));
              return false;
            }});
}

TEST_F(RemovalFlow, WipeAndDuplicationImport) {
  const std::string a = env_->Provision("a", "--serial 4B454C564F1005");
  const std::string b = env_->Provision("b", "--serial 4B454C564F1006");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  const std::string text = "только для меня";

  // A's message and duplication data; B wiped, ready to receive them.
  Serve(a, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);
  const std::string cipher = Answer("EncryptMes", Message(text));
  ASSERT_FALSE(cipher.empty());
  const std::string data = Answer("GetDublData", Text("src_puk", kPuk));
  ASSERT_FALSE(data.empty());
  Pull();
  Serve(b, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(Code("VerifyClear", Text("pin", kWipePassword)), 0);
  ASSERT_EQ(Code("CleanCard", Map({{"ver", Value(std::int32_t{6})}})), 0);
  Pull();
  const std::string b_wiped = Keep("b_wiped");

  // Whether the token reads A's message.
  const auto reads = [&] {
    return VerifyPin(kPin) == 0 && Answer("DecryptMes", Message(cipher)) == text;
  };
  const auto wipe = [] { return Code("CleanCard", Map({{"ver", Value(std::int32_t{6})}})); };
  const auto allow_wipe = [] { return Code("VerifyClear", Text("pin", kWipePassword)); };
  Exercise({"wipe", a, [&] { ASSERT_EQ(allow_wipe(), 0); }, wipe, [](bool) {},
            [&] {
              if (!reads()) {
                return true;
              }
              EXPECT_EQ(allow_wipe(), 0);
              EXPECT_EQ(wipe(), 0);
              EXPECT_FALSE(reads());
              return false;
            }});
  ASSERT_FALSE(HasFatalFailure());

  const auto import = [&] {
    return Code("SetDublData", Map({{"dst_puk", Value(kPuk)}, {"data", Value(data)}}));
  };
  Exercise({"duplication import", b_wiped, [] {}, import, [](bool) {},
            [&] {
              if (reads()) {
                return true;
              }
              EXPECT_EQ(import(), 0);
              EXPECT_TRUE(reads());
              return false;
            }});
}

TEST_F(RemovalFlow, PcscdRestartedInTheMiddleOfASession) {
  const std::vector<std::uint8_t> plain = Plain();
  const std::string a = env_->Provision("restart", "--serial 4B454C564F1007");
  ASSERT_FALSE(a.empty());
  Serve(a, "");
  ASSERT_EQ(Connect(), 0);
  ASSERT_EQ(VerifyPin(kPin), 0);

  int groups = 0;
  struct Step {
    const char* label;
    std::function<std::int32_t()> run;
    std::function<void(bool succeeded)> check;
  };
  const std::string encrypted = Files() + "/restart.crypt";
  const Step steps[] = {
      {"connect", [] { return Connect(); }, [](bool) {}},
      {"verify the PIN", [] { return VerifyPin(kPin); }, [](bool) {}},
      {"encrypt a file", [&] { return Code("EncryptFile", Block(plain, encrypted)); },
       [&](bool succeeded) {
         if (succeeded) {
           EXPECT_EQ(ReadFile(encrypted).size(), 48 + plain.size() + 4);
         } else {
           EXPECT_EQ(Listing(Files()), std::set<std::string>{});
         }
       }},
      {"create a group",
       [&] {
         const std::string name = "после перезапуска " + std::to_string(++groups);
         return Code("CreateGroup",
                     Map({{"group_name", Value(name)}, {"pas_phr", Value(kPhrase)}}));
       },
       [](bool) {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    EmptyFiles();
    ASSERT_TRUE(env_->Restart());
    const std::int32_t code = Bounded(step.run);
    if (code != 0) {
      EXPECT_NE(code, kWrongPassword);
      EXPECT_NE(Answer("GetError", Value()), "") << "no error text for code " << code;
    }
    std::cout << step.label << " after pcscd restarted: code " << code << "\n";
    step.check(code == 0);
    // Connected again as the application does on a new attempt.
    ASSERT_EQ(Bounded(Connect), 0);
    ASSERT_EQ(VerifyPin(kPin), 0);
    EmptyFiles();
    EXPECT_EQ(Bounded(step.run), 0);
    step.check(true);
  }
}

}  // namespace
