// Several programs on one token at once, over pcscd: command-line tools
// (the built kelvo, each run a process of its own) beside the application's
// plug-in handler, called in this process as the application calls it.
// Every run either succeeds or fails with "Носитель занят другой
// программой", never with a reader or a status error, and every output
// decrypts to its input.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "card_wire/token_layer.h"
#include "pcsc_env.h"
#include "plugin_channel.h"
#include "test_secrets.h"

namespace {

namespace fs = std::filesystem;
using kelvo::channel::MethodReply;
using kelvo::channel::MethodSuccess;
using kelvo::channel::Value;
using kelvo::test::DirectPlugin;
using kelvo::test::PcscEnv;
using namespace kelvo::test::secrets;

constexpr int kPort = 36570;
constexpr std::int32_t kBusy = 130;
constexpr std::int32_t kFirst = 0x100;
constexpr std::int32_t kLast = 0x200;
constexpr std::size_t kTokenBlock = 1024;

// What GetError says about a token another program keeps.
constexpr char kBusyText[] = "Ошибка: Носитель занят другой программой.";

// The messages no run may end with: the reader's and the token's
// complaints that two programs on one token used to cause.
const char* const kForbidden[] = {
    "Ошибка комуникации со считывателем",
    "Устройство вернуло некорректный статус",
    "Нет доступа к устройству",
    "Неизвестная ошибка",
    "Ошибка подключения",
    "не найден",
};

std::string KelvoPath() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../cli/kelvo")
      .lexically_normal()
      .string();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(file.good());
}

std::string Bytes(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = 0x9E3779B9u * (seed + 1);
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(x >> 24);
  }
  return bytes;
}

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs kelvo with `args` and, when there are secrets, --secrets-fd 3: the
// secrets one per line on descriptor 3, standard input from `input` (a file) or empty, both outputs
// into files beside it. Safe to call from several threads at once.
ToolRun Kelvo(std::vector<std::string> args, const std::vector<std::string>& secrets,
              const fs::path& work, const std::string& input = "") {
  static std::mutex counter_mutex;
  static int counter = 0;
  int n = 0;
  {
    const std::lock_guard<std::mutex> lock(counter_mutex);
    n = ++counter;
  }
  const std::string out_path = (work / ("run" + std::to_string(n) + ".out")).string();
  const std::string err_path = (work / ("run" + std::to_string(n) + ".err")).string();
  args.insert(args.begin(), KelvoPath());
  if (!secrets.empty()) {
    args.push_back("--secrets-fd");
    args.push_back("3");
  }
  std::vector<char*> argv;
  for (std::string& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  ToolRun run;
  int secret_pipe[2];
  if (pipe2(secret_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return run;
  }
  kelvo::test::ToolEnvironment environment;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) {
      _exit(126);
    }
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    dup2(secret_pipe[0], 3);
    execve(argv[0], argv.data(), environment.get());
    _exit(127);
  }
  close(secret_pipe[0]);
  std::string lines;
  for (const std::string& s : secrets) {
    lines += s + "\n";
  }
  if (write(secret_pipe[1], lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
    ADD_FAILURE() << "secrets not written";
  }
  close(secret_pipe[1]);
  int status = 0;
  waitpid(child, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(out_path);
  run.err = ReadFile(err_path);
  return run;
}

// A run that may have found the token busy: success, or the busy message
// and nothing of the complaints above. True when it succeeded.
bool SucceededOrBusy(const ToolRun& run, const std::string& what) {
  for (const char* text : kForbidden) {
    EXPECT_EQ(run.err.find(text), std::string::npos) << what << ": " << run.err;
  }
  if (run.code == 0) {
    return true;
  }
  EXPECT_NE(run.err.find("Носитель занят другой программой"), std::string::npos)
      << what << " failed (" << run.code << ") other than with the busy message: " << run.err;
  return false;
}

class ConcurrencyFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<PcscEnv>("concurrency", kPort);
    plugin_ = std::make_unique<DirectPlugin>();
  }
  static void TearDownTestSuite() {
    plugin_.reset();
    env_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(env_->started());
    ASSERT_TRUE(fs::exists(KelvoPath())) << KelvoPath() << ": build the kelvo target";
    work_ = fs::path(::testing::TempDir()) / "kelvo_concurrency_flow";
    fs::remove_all(work_);
    fs::create_directories(work_);
    const std::string state = env_->Provision("a", "--serial 4B454C564F1101");
    ASSERT_FALSE(state.empty());
    ASSERT_TRUE(env_->Insert("a", state, 0));
  }
  void TearDown() override {
    kelvo::test::DisconnectReaders();
    env_->Remove("a");
    fs::remove_all(work_);
  }

  static MethodReply Call(const std::string& method, Value arguments = Value()) {
    return plugin_->Call(method, std::move(arguments));
  }
  static Value Result(const std::string& method, Value arguments = Value()) {
    return plugin_->Result(method, std::move(arguments));
  }
  static std::int32_t Code(const std::string& method, Value arguments = Value()) {
    const Value result = Result(method, std::move(arguments));
    return result.as_int32() != nullptr ? *result.as_int32() : -1;
  }
  static Value Map(std::vector<std::pair<std::string, Value>> entries) {
    return kelvo::test::ArgumentMap(std::move(entries));
  }
  static Value PinArguments(const std::string& pin) {
    return Map({{"pin", Value(pin)}, {"is_old_ver", Value(false)}});
  }
  static Value FileBlock(const std::string& data, const std::string& path, std::int32_t flag) {
    return Map({{"enc_buf", Value(Value::Bytes(data.begin(), data.end()))},
                {"dst_file", Value(path)},
                {"mode", Value(std::int32_t{1})},
                {"pas_phr", Value(std::string(kPhrase))},
                {"group_name", Value("")},
                {"flag", Value(flag)}});
  }

  // The application's check before an operation, as its session guard does
  // it: the token still verified, or connected again and verified with the
  // PIN it keeps. False when the token is busy (the guard then shows the
  // message); any other failure fails the test.
  static bool Guard() {
    if (Code("CheckReader") == 0 && Code("VerifyPIN", PinArguments("")) == 0) {
      return true;
    }
    const std::int32_t connected = Code("Connect", Map({{"isNFC", Value(false)}}));
    if (connected == kBusy) {
      return false;
    }
    EXPECT_EQ(connected, 0) << "connect";
    const std::int32_t verified = Code("VerifyPIN", PinArguments(kPin));
    if (verified == kBusy) {
      ExpectBusyText("VerifyPIN");
      return false;
    }
    EXPECT_EQ(verified, 0) << "verify";
    return connected == 0 && verified == 0;
  }
  static void ExpectBusyText(const std::string& what) {
    EXPECT_EQ(Result("GetError"), Value(kBusyText)) << what;
  }
  // A code answer of the application's side: 0, or busy with its message.
  static bool ZeroOrBusy(std::int32_t code, const std::string& what) {
    if (code == 0) {
      return true;
    }
    EXPECT_EQ(code, kBusy) << what << " failed with " << code << ": "
                           << *Result("GetError").as_string();
    if (code == kBusy) {
      ExpectBusyText(what);
    }
    return false;
  }

  // The application encrypts a file in token-mode blocks; `pause` between
  // blocks. True when the whole file went through.
  static bool AppFile(const std::string& plain, const std::string& path,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    for (std::size_t at = 0;; at += kTokenBlock) {
      const std::string block = plain.substr(at, kTokenBlock);
      const bool last = block.size() < kTokenBlock;
      const std::int32_t flag = (at == 0 ? kFirst : 0) | (last ? kLast : 0);
      if (!ZeroOrBusy(Code("EncryptFile", FileBlock(block, path, flag)), "file block")) {
        return false;
      }
      if (last) {
        return true;
      }
      std::this_thread::sleep_for(pause);
    }
  }

  // Decrypts an encrypted file with the tool, alone on the token.
  std::string ToolDecrypt(const fs::path& encrypted) {
    const fs::path out = work_ / (encrypted.filename().string() + ".plain");
    const ToolRun run =
        Kelvo({"decrypt-file", encrypted.string(), out.string()}, {kPin, kPhrase}, work_);
    EXPECT_EQ(run.code, 0) << run.err;
    return ReadFile(out);
  }

  static std::unique_ptr<PcscEnv> env_;
  static std::unique_ptr<DirectPlugin> plugin_;
  fs::path work_;
};

std::unique_ptr<PcscEnv> ConcurrencyFlow::env_;
std::unique_ptr<DirectPlugin> ConcurrencyFlow::plugin_;

// Two tools with file runs and one with message encryptions, while the
// application encrypts a file, a message and saves its notepad: all at
// once, several rounds.
TEST_F(ConcurrencyFlow, ToolsAndTheApplicationTakeTurns) {
  constexpr int kRounds = 3;
  struct ToolFile {
    fs::path in;
    fs::path out;
    bool done = false;
  };
  std::vector<ToolFile> files;
  for (int i = 0; i < 2 * kRounds; ++i) {
    ToolFile file;
    file.in = work_ / ("tool" + std::to_string(i) + ".in");
    file.out = work_ / ("tool" + std::to_string(i) + ".crypt");
    WriteFile(file.in, Bytes(300 * 1024 + 77 * i, i));
    files.push_back(file);
  }
  struct ToolMessage {
    fs::path in;
    std::string text;
    std::string ciphertext;
  };
  std::vector<ToolMessage> messages;
  for (int i = 0; i < 4 * kRounds; ++i) {
    ToolMessage message;
    message.in = work_ / ("message" + std::to_string(i) + ".txt");
    message.text = "сообщение номер " + std::to_string(i);
    WriteFile(message.in, message.text);
    messages.push_back(message);
  }
  const std::string app_plain = Bytes(200 * 1024 + 5, 99);
  std::vector<std::string> app_files;
  std::vector<std::pair<std::string, std::string>> app_messages;  // text, ciphertext
  Value::Bytes notepad;
  int app_busy = 0;

  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::thread> tools;
    for (int k = 0; k < 2; ++k) {
      ToolFile& file = files[2 * round + k];
      tools.emplace_back([&file, this] {
        const ToolRun run =
            Kelvo({"encrypt-file", file.in.string(), file.out.string()}, {kPin, kPhrase}, work_);
        file.done = SucceededOrBusy(run, "kelvo encrypt-file");
      });
    }
    tools.emplace_back([&messages, round, this] {
      for (int m = 0; m < 4; ++m) {
        ToolMessage& message = messages[4 * round + m];
        const ToolRun run = Kelvo({"encrypt"}, {kPin, kPhrase}, work_, message.in.string());
        if (SucceededOrBusy(run, "kelvo encrypt")) {
          message.ciphertext = run.out.substr(0, run.out.find('\n'));
        }
      }
    });

    // The application, on this thread, meanwhile.
    const std::string path = (work_ / ("app" + std::to_string(round) + ".crypt")).string();
    if (Guard() && AppFile(app_plain, path)) {
      app_files.push_back(path);
    } else {
      ++app_busy;
    }
    const std::string text = "текст приложения " + std::to_string(round);
    if (Guard()) {
      const Value cipher = Result("EncryptMes", Map({{"mes", Value(text)},
                                                     {"mode", Value(std::int32_t{1})},
                                                     {"pas_phr", Value(std::string(kPhrase))},
                                                     {"group_name", Value("")}}));
      ASSERT_NE(cipher.as_string(), nullptr);
      if (cipher.as_string()->empty()) {
        ExpectBusyText("EncryptMes");
        ++app_busy;
      } else {
        app_messages.emplace_back(text, *cipher.as_string());
      }
    }
    // A notepad save: a block, then the header that points at it.
    const Value::Bytes block(3000, static_cast<std::uint8_t>(0x40 + round));
    const Value::Bytes header(16, static_cast<std::uint8_t>(round + 1));
    if (Guard() &&
        ZeroOrBusy(Code("WriteNote", Map({{"off", Value(std::int32_t{4096})},
                                          {"data", Value(block)},
                                          {"is_second", Value(false)}})),
                   "notepad block") &&
        ZeroOrBusy(Code("WriteNote", Map({{"off", Value(std::int32_t{0})},
                                          {"data", Value(header)},
                                          {"is_second", Value(false)}})),
                   "notepad header")) {
      notepad = header;
      notepad.insert(notepad.end(), block.begin(), block.end());
    }
    for (std::thread& tool : tools) {
      tool.join();
    }
    ASSERT_FALSE(HasFatalFailure());
  }

  // Every output, each decrypted alone, gives its input back.
  int tool_files = 0;
  for (const ToolFile& file : files) {
    if (file.done) {
      ++tool_files;
      EXPECT_EQ(ToolDecrypt(file.out), ReadFile(file.in)) << file.out;
    }
  }
  int tool_messages = 0;
  for (const ToolMessage& message : messages) {
    if (!message.ciphertext.empty()) {
      ++tool_messages;
      const fs::path cipher = work_ / (message.in.filename().string() + ".hex");
      WriteFile(cipher, message.ciphertext);
      const ToolRun run = Kelvo({"decrypt"}, {kPin, kPhrase}, work_, cipher.string());
      EXPECT_EQ(run.code, 0) << run.err;
      EXPECT_EQ(run.out, message.text);
    }
  }
  for (const std::string& path : app_files) {
    EXPECT_EQ(ToolDecrypt(path), app_plain) << path;
  }
  for (const auto& [text, cipher] : app_messages) {
    ASSERT_TRUE(Guard());
    EXPECT_EQ(Result("DecryptMes", Map({{"mes", Value(cipher)},
                                        {"mode", Value(std::int32_t{1})},
                                        {"pas_phr", Value(std::string(kPhrase))},
                                        {"group_name", Value("")}})),
              Value(text));
  }
  if (!notepad.empty()) {
    ASSERT_TRUE(Guard());
    const Value header = Result(
        "ReadNote", Map({{"off", Value(std::int32_t{0})}, {"size", Value(std::int32_t{16})}}));
    const Value block = Result(
        "ReadNote", Map({{"off", Value(std::int32_t{4096})}, {"size", Value(std::int32_t{3000})}}));
    ASSERT_NE(header.as_bytes(), nullptr);
    ASSERT_NE(block.as_bytes(), nullptr);
    Value::Bytes stored = *header.as_bytes();
    stored.insert(stored.end(), block.as_bytes()->begin(), block.as_bytes()->end());
    EXPECT_EQ(stored, notepad);
  }
  std::cout << "tool files " << tool_files << "/" << files.size() << ", tool messages "
            << tool_messages << "/" << messages.size() << ", application files " << app_files.size()
            << "/" << kRounds << ", application busy " << app_busy << "\n";
  // The waits are a few seconds, the runs a fraction of one: every run
  // got its turn.
  EXPECT_EQ(tool_files, static_cast<int>(files.size()));
  EXPECT_EQ(tool_messages, static_cast<int>(messages.size()));
  EXPECT_FALSE(app_files.empty());
}

// The application keeps the token for longer than another program waits:
// its file run goes on (a block every second, so its hold never idles out)
// while a tool's message encryption gives up with the busy message; the
// file still decrypts to its input.
TEST_F(ConcurrencyFlow, AProgramThatWaitsTooLongGivesUpAndTheFirstCompletes) {
  const std::string plain = Bytes(8 * kTokenBlock + 100, 7);
  const std::string path = (work_ / "slow.crypt").string();
  ASSERT_TRUE(Guard());
  ToolRun tool;
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well inside the run
    tool = Kelvo({"encrypt"}, {kPin, kPhrase}, work_, (work_ / "slow.txt").string());
  });
  WriteFile(work_ / "slow.txt", "подождёт");
  const bool completed = AppFile(plain, path, std::chrono::milliseconds(1000));
  other.join();
  EXPECT_TRUE(completed);
  EXPECT_NE(tool.code, 0);
  EXPECT_NE(tool.err.find("Носитель занят другой программой"), std::string::npos) << tool.err;
  for (const char* text : kForbidden) {
    EXPECT_EQ(tool.err.find(text), std::string::npos) << tool.err;
  }
  EXPECT_EQ(ToolDecrypt(path), plain);
}

// A file run that is given up (its last block never comes) keeps the token
// only for a short idle time: a tool started right after gets its turn.
TEST_F(ConcurrencyFlow, AnAbandonedFileRunLetsTheTokenGo) {
  const std::string plain = Bytes(3 * kTokenBlock, 3);
  ASSERT_TRUE(Guard());
  ASSERT_EQ(Code("EncryptFile", FileBlock(plain.substr(0, kTokenBlock),
                                          (work_ / "given_up.crypt").string(), kFirst)),
            0);
  WriteFile(work_ / "after.txt", "после отмены");
  const ToolRun run = Kelvo({"encrypt"}, {kPin, kPhrase}, work_, (work_ / "after.txt").string());
  EXPECT_EQ(run.code, 0) << run.err;
}

// Another program's connect resets the token (so no earlier verification
// survives a new connection), but only between the application's calls:
// the application's next operation that relied on its verification is
// refused with the busy message instead of failing on the token, and after
// the guard's reconnect it works again.
TEST_F(ConcurrencyFlow, AResetBetweenCallsIsReportedAsBusy) {
  ASSERT_TRUE(Guard());
  const ToolRun info = Kelvo({"info"}, {}, work_);
  ASSERT_EQ(info.code, 0) << info.err;
  const Value message = Map({{"mes", Value("после чужого подключения")},
                             {"mode", Value(std::int32_t{1})},
                             {"pas_phr", Value(std::string(kPhrase))},
                             {"group_name", Value("")}});
  EXPECT_EQ(Result("EncryptMes", message), Value(""));
  ExpectBusyText("EncryptMes after another program's connect");
  EXPECT_NE(Code("VerifyPIN", PinArguments("")), 0) << "the PIN survived another connection";
  ASSERT_TRUE(Guard());
  const Value cipher = Result("EncryptMes", message);
  ASSERT_NE(cipher.as_string(), nullptr);
  EXPECT_FALSE(cipher.as_string()->empty());
}

}  // namespace
