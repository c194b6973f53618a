// The kelvo command-line tool over pcscd with virtual tokens: every case runs
// the built program as a subprocess, secrets through a pipe on descriptor 3
// (--secrets-fd 3), text through standard input and output. Each run also
// checks that no secret it was given shows on its standard output or error.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "card_wire/token_layer.h"
#include "pcsc_env.h"

namespace {

namespace fs = std::filesystem;
using kelvo::test::PcscEnv;
using kelvo::test::ToolEnvironment;

constexpr int kPort = 36160;
// Every secret holds letters that hexadecimal text never has, so finding one
// in the ciphertext by chance is impossible; each begins with the tests' mark
// of its kind (test_secrets.h), so the scan of the suite's output finds it.
const std::string kPin = "kvPIN-Qx7105";
const std::string kNewPin = "kvPIN-newQx9";
// The two PUKs differ, so the copy case can show that source and target are each asked for their
// own.
const std::string kPukA = "kvPUK-Qx-A-source";
const std::string kPukB = "kvPUK-Qx-B-target";
const std::string kWipe = "kvWIPE-Qx55";
const std::string kPhrase = "kvPHRASE-Qx of A";
const std::string kGroupPhrase = "kvPHRASE-group Qx";

// The code stays -1 when the pipes could not be made and kelvo was not run, a value that no case
// expects.
struct Result {
  int code = -1;
  std::string out;
  std::string err;
};

// The token layer's message for a result code, as kelvo prints it.
std::string Message(uint32_t code) {
  // Sets and reads the error in this test process, not in kelvo: the expected wording comes from
  // the token layer itself, so no test repeats it. The zeroed buffer keeps the text terminated.
  SetError(code, nullptr);
  char text[1000] = {};
  int32_t length = sizeof text;
  EXPECT_EQ(GetError(text, &length), 0u);
  return text;
}

// Starts from the running test program, so the result does not depend on the working directory:
// build/x/tests/pcsc/../../cli/kelvo normalizes to build/x/cli/kelvo.
std::string KelvoPath() {
  // The test program is build/<preset>/tests/pcsc/, the tool build/<preset>/cli/.
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../../cli/kelvo")
      .lexically_normal()
      .string();
}

// A pipe may take fewer bytes than offered, so the loop goes on from the count already written. A
// failed assertion leaves only this function; the caller carries on.
void WriteAllTo(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

// Runs kelvo with `args` and --secrets-fd 3; `secrets` go one per line into
// descriptor 3, `input` into standard input. In Russian unless `language`
// says otherwise, whatever the machine's locale.
Result Kelvo(std::vector<std::string> args, const std::vector<std::string>& secrets,
             const std::string& input = "",
             ToolEnvironment::Language language = ToolEnvironment::Language::kRussian) {
  ToolEnvironment environment(language);
  args.insert(args.begin(), KelvoPath());
  args.push_back("--secrets-fd");
  args.push_back("3");
  int in[2];
  int out[2];
  int err[2];
  int secret_pipe[2];
  Result result;
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      pipe2(secret_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    dup2(secret_pipe[0], 3);
    std::vector<char*> argv;
    for (std::string& a : args) {
      argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    execve(argv[0], argv.data(), environment.get());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(secret_pipe[0]);
  std::string lines;
  for (const std::string& s : secrets) {
    lines += s + "\n";
  }
  WriteAllTo(secret_pipe[1], lines);  // far below the pipe's capacity
  close(secret_pipe[1]);

  // Standard input is fed while both outputs are drained, so a large text
  // cannot block either side.
  std::size_t fed = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  bool out_open = true;
  bool err_open = true;
  while (out_open || err_open || in_fd >= 0) {
    pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                     {err_open ? err[0] : -1, POLLIN, 0},
                     {in_fd, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents != 0) {
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        } else {
          (i == 0 ? out_open : err_open) = false;
        }
      }
    }
    if (in_fd >= 0 && fds[2].revents != 0) {
      const ssize_t n = (fds[2].revents & POLLOUT) != 0
                            ? write(in_fd, input.data() + fed, input.size() - fed)
                            : -1;
      if (n > 0) {
        fed += static_cast<std::size_t>(n);
      }
      if (n <= 0 || fed == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  for (const std::string& s : secrets) {
    if (!s.empty()) {
      EXPECT_EQ(result.out.find(s), std::string::npos) << "a secret on standard output";
      EXPECT_EQ(result.err.find(s), std::string::npos) << "a secret on standard error";
    }
  }
  return result;
}

// A repeatable pattern. The i >> 8 term shifts each run of 256 bytes against the one before, so
// repeated or swapped blocks show up: with seed 1, byte 0 is 7 and byte 256 is 8.
std::string Bytes(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  }
  return bytes;
}

// A file that cannot be opened reads as an empty string, so callers notice it through their size
// or content checks.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& data) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(data.data(), static_cast<std::streamsize>(data.size()));
  ASSERT_TRUE(file.good());
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets two listings be compared directly.
  std::sort(names.begin(), names.end());
  return names;
}

// A ciphertext as a person might paste it: lower case, a blank between
// pairs, wrapped over lines.
std::string Pasted(const std::string& hex) {
  std::string pasted;
  // Takes whole pairs only, so the newline that ends kelvo's output drops out: of 75 characters,
  // 37 pairs are used and the last character is left.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    pasted += static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i])));
    pasted += static_cast<char>(std::tolower(static_cast<unsigned char>(hex[i + 1])));
    // Pair 15, counted from 0, ends a line, which puts 16 pairs on each full line.
    pasted += (i / 2) % 16 == 15 ? "\n" : " ";
  }
  return pasted;
}

// One reader environment serves the whole suite, while each test gets its own work directory and a
// newly provisioned token a in slot 0. Changed PINs and created groups are thus not meant to reach
// the next test.
class CliFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { env_ = std::make_unique<PcscEnv>("cli_flow", kPort); }
  static void TearDownTestSuite() { env_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(env_->started());
    ASSERT_TRUE(fs::exists(KelvoPath())) << KelvoPath() << ": build the kelvo target";
    work_ = fs::path(::testing::TempDir()) / "kelvo_cli_flow";
    // Clears what an interrupted run may have left; the file tests compare the whole directory
    // listing and would trip over strays.
    fs::remove_all(work_);
    fs::create_directories(work_);
    state_a_ = Provision("a", kPukA, "--serial 4B454C564F0C01");
    ASSERT_TRUE(env_->Insert("a", state_a_, 0));
    // Set only after the insertion succeeded. GoogleTest calls TearDown even when SetUp stops at a
    // failed assertion, so the flag tells it whether there is a token to remove.
    inserted_a_ = true;
  }
  void TearDown() override {
    if (inserted_a_) {
      env_->Remove("a");
    }
    if (inserted_b_) {
      env_->Remove("b");
    }
    fs::remove_all(work_);
  }

  // The secrets reach kelvo_vtoken through its environment, never its
  // command line.
  static std::string Provision(const std::string& name, const std::string& puk,
                               const std::string& options) {
    setenv("KELVO_VTOKEN_PIN", kPin.c_str(), 1);
    setenv("KELVO_VTOKEN_PUK", puk.c_str(), 1);
    setenv("KELVO_VTOKEN_WIPE_PASSWORD", kWipe.c_str(), 1);
    std::string state = env_->Provision(name, options);
    // Cleared straight away because kelvo inherits this process's environment: left in place, the
    // secrets would reach it by a way other than descriptor 3.
    unsetenv("KELVO_VTOKEN_PIN");
    unsetenv("KELVO_VTOKEN_PUK");
    unsetenv("KELVO_VTOKEN_WIPE_PASSWORD");
    EXPECT_FALSE(state.empty());
    return state;
  }

  // Static because GoogleTest builds a new fixture object for each test, while the environment has
  // to outlive them.
  static std::unique_ptr<PcscEnv> env_;
  fs::path work_;
  // Kept so that a test can pull token a out and insert the same token again.
  std::string state_a_;
  bool inserted_a_ = false;
  bool inserted_b_ = false;
};
std::unique_ptr<PcscEnv> CliFlow::env_;

TEST_F(CliFlow, WrongCallsExitWithTwoBeforeTouchingTheToken) {
  const std::vector<std::vector<std::string>> calls = {
      {"encrypt", "--mode", "both"},
      {"encrypt", "--mode", "group"},  // no group named
      {"decrypt", "--group", "Team"},  // a group outside group mode
      {"encrypt", "--pin", "1234"},    // secrets never on the command line
      {"encrypt-file", "only-one-path"},
      {"decrypt-file", "in", "out", "--fast"},  // fast mode is read from the file
      {"groups", "enlarge"},
      {"puk", "unblock"},
      {"dubl", "copy", "extra"},
      {"no-such-command"},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call[0] + (call.size() > 1 ? " " + call[1] : ""));
    // A valid PIN is supplied, so a missing secret cannot be the reason for the refusal. Code 2
    // means a wrong call; operations that fail later give 1.
    const Result r = Kelvo(call, {kPin});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_FALSE(r.err.empty());
  }
}

TEST_F(CliFlow, TextsGoThroughTheTokenAndBack) {
  struct Case {
    const char* label;
    std::vector<std::string> mode;
    std::string phrase;
    std::string message;
  };
  const Case cases[] = {
      {"self, pass phrase", {}, kPhrase, "Привет, мир!\nвторая строка"},
      {"self, empty pass phrase, two cipher commands", {"--mode", "self"}, "", Bytes(233, 1)},
      {"point-to-point", {"--mode", "p2p"}, kPhrase, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string message = c.message;
    // Keeps the length, which the size check below relies on. Bytes(233, 1) does hold a NUL, at
    // index 211: 211 * 131 + 7 = 27,648 = 108 * 256.
    for (char& ch : message) {
      ch = ch == '\0' ? '.' : ch;  // a text never carries a NUL
    }
    std::vector<std::string> encrypt = {"encrypt"};
    encrypt.insert(encrypt.end(), c.mode.begin(), c.mode.end());
    const Result sealed = Kelvo(encrypt, {kPin, c.phrase}, message);
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    // Two digits per byte of the message, 72 further digits and a newline: "x" gives 75
    // characters, the 233-byte text 539. The size counts UTF-8 bytes, so a Cyrillic letter adds
    // four digits.
    ASSERT_EQ(sealed.out.size(), 72 + 2 * message.size() + 1);
    EXPECT_EQ(sealed.out.back(), '\n');
    // The first character that is not an upper-case hexadecimal digit must be the closing newline,
    // so everything before it is a digit.
    EXPECT_EQ(sealed.out.find_first_not_of("0123456789ABCDEF"), sealed.out.size() - 1);

    std::vector<std::string> decrypt = {"decrypt"};
    decrypt.insert(decrypt.end(), c.mode.begin(), c.mode.end());
    const Result opened = Kelvo(decrypt, {kPin, c.phrase}, Pasted(sealed.out));
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, message);

    // The same ciphertext and PIN with only the pass phrase changed; for the empty one, "Qz"
    // becomes the whole phrase. Standard output must stay empty, so no part of a wrongly decrypted
    // text gets out.
    const Result wrong = Kelvo(decrypt, {kPin, c.phrase + "Qz"}, sealed.out);
    EXPECT_EQ(wrong.code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find(Message(113)), std::string::npos) << wrong.err;
  }
}

TEST_F(CliFlow, FilesGoThroughTheTokenAndBack) {
  struct Case {
    const char* label;
    std::size_t size;
    bool fast;
  };
  const Case cases[] = {
      {"token mode, two whole blocks and an empty last one", 2048, false},
      {"token mode, one short block", 1000, false},
      // 48 + 972 + 4 = 1,024 bytes: only the look-ahead keeps the trailer in
      // the last block of the decryption.
      {"token mode, an encrypted file of exactly 1,024 bytes", 972, false},
      {"fast mode, one whole 10 MiB block and an empty last one", 10485760, true},
      {"fast mode, a size not a multiple of 8", 3001, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string plain = Bytes(c.size, static_cast<unsigned>(c.size));
    WriteFile(work_ / "plain.bin", plain);
    std::vector<std::string> encrypt = {"encrypt-file", (work_ / "plain.bin").string(),
                                        (work_ / "plain.bin.crypt").string()};
    if (c.fast) {
      encrypt.push_back("--fast");
    }
    const Result sealed = Kelvo(encrypt, {kPin, kPhrase});
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    const std::string crypt = ReadFile(work_ / "plain.bin.crypt");
    // Header, ciphertext as long as the plaintext, CRC trailer.
    ASSERT_EQ(crypt.size(), 48 + c.size + 4);
    // Bit 0 of byte 4 records the mode, and the decryption below gets no --fast: it has to learn
    // the mode from the file.
    EXPECT_EQ(crypt[4] & 1, c.fast ? 1 : 0) << "the fast-mode mark";
    EXPECT_NE(crypt.substr(48, c.size), plain);

    const Result opened = Kelvo(
        {"decrypt-file", (work_ / "plain.bin.crypt").string(), (work_ / "plain.out").string()},
        {kPin, kPhrase});
    EXPECT_EQ(opened.code, 0) << opened.err;
    // Compared as a bool, since EXPECT_EQ would print both contents on a mismatch, up to 10 MiB
    // each.
    EXPECT_TRUE(ReadFile(work_ / "plain.out") == plain);
    EXPECT_EQ(Listing(work_),
              (std::vector<std::string>{"plain.bin", "plain.bin.crypt", "plain.out"}))
        << "no temporary file stays behind";
    // Removed so that the next case cannot take this one's output for its own.
    fs::remove(work_ / "plain.bin.crypt");
    fs::remove(work_ / "plain.out");
  }
}

TEST_F(CliFlow, AFailedFileOperationLeavesNoOutputFile) {
  WriteFile(work_ / "plain.bin", Bytes(1500, 3));
  WriteFile(work_ / "empty.bin", "");
  ASSERT_EQ(Kelvo({"encrypt-file", (work_ / "plain.bin").string(), (work_ / "good.crypt").string()},
                  {kPin, kPhrase})
                .code,
            0);
  std::string damaged = ReadFile(work_ / "good.crypt");
  // Flips one bit inside the ciphertext, which covers bytes 48 to 1,547 of this 1,552-byte file.
  // Header and trailer stay intact, so the damage must be told apart from a wrong pass phrase,
  // which has its own message.
  damaged[100] = static_cast<char>(damaged[100] ^ 0x10);
  WriteFile(work_ / "damaged.crypt", damaged);

  struct Case {
    const char* label;
    const char* command;
    const char* input;
    std::vector<std::string> secrets;
    std::string expected;  // part of the message on standard error
  };
  const Case cases[] = {
      {"wrong PIN", "encrypt-file", "plain.bin", {"kvPIN-wrongQx", kPhrase}, Message(107)},
      {"empty input", "encrypt-file", "empty.bin", {kPin, kPhrase}, "пуст"},
      {"damaged file", "decrypt-file", "damaged.crypt", {kPin, kPhrase}, Message(121)},
      {"wrong pass phrase", "decrypt-file", "good.crypt", {kPin, "kvPHRASE-otherQx"}, Message(113)},
  };
  // Taken once all inputs exist; each failing case must leave exactly this set of names behind.
  const std::vector<std::string> before = Listing(work_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result r =
        Kelvo({c.command, (work_ / c.input).string(), (work_ / "out.bin").string()}, c.secrets);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(Listing(work_), before) << "neither the output nor a temporary file";
  }
}

TEST_F(CliFlow, GroupsAreCreatedListedAndUsed) {
  // The second name has a blank and Cyrillic letters; it needs no quoting because execv hands it
  // over as one argument, without a shell.
  for (const char* name : {"Team", "Вторая группа"}) {
    const Result created = Kelvo({"groups", "create", name}, {kPin, kGroupPhrase});
    ASSERT_EQ(created.code, 0) << created.err;
  }
  const Result again = Kelvo({"groups", "create", "Team"}, {kPin, kGroupPhrase});
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.err.find(Message(118)), std::string::npos) << again.err;

  const Result listed = Kelvo({"groups", "list"}, {kPin});
  ASSERT_EQ(listed.code, 0) << listed.err;
  // Read after the refused second "Team", so the exact text also shows that the refusal added no
  // entry.
  EXPECT_EQ(listed.out, "администратор\tTeam\nадминистратор\tВторая группа\n");

  const std::string message = "для группы";
  const Result sealed =
      Kelvo({"encrypt", "--mode", "group", "--group", "Вторая группа"}, {kPin}, message);
  ASSERT_EQ(sealed.code, 0) << sealed.err;
  const Result opened =
      Kelvo({"decrypt", "--mode", "group", "--group", "Вторая группа"}, {kPin}, sealed.out);
  EXPECT_EQ(opened.code, 0) << opened.err;
  EXPECT_EQ(opened.out, message);
  // Both groups were created with the same pass phrase, so this failure shows that the phrase
  // alone does not decide which texts a group can read.
  const Result other = Kelvo({"decrypt", "--mode", "group", "--group", "Team"}, {kPin}, sealed.out);
  EXPECT_EQ(other.code, 1) << "another group's key";
}

TEST_F(CliFlow, ChangedPinIsTheOneThatVerifies) {
  const Result changed = Kelvo({"pin", "change"}, {kPin, kNewPin});
  ASSERT_EQ(changed.code, 0) << changed.err;
  struct Case {
    const std::string& pin;
    int code;
  };
  // Both halves are needed: if the old PIN still verified, the change would have added a PIN
  // instead of replacing it.
  for (const Case& c : {Case{kNewPin, 0}, Case{kPin, 1}}) {
    // A label in place of the PIN itself, which keeps the secret out of the test's own output.
    SCOPED_TRACE(c.pin == kNewPin ? "new PIN" : "old PIN");
    const Result r = Kelvo({"pin", "verify"}, {c.pin});
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code != 0) {
      EXPECT_NE(r.err.find(Message(107)), std::string::npos) << r.err;
    }
  }
}

TEST_F(CliFlow, DublCopyMakesAWipedSecondTokenReadTheFirstOnesTexts) {
  const std::string message = "прочтёт и дубликат";
  const Result sealed = Kelvo({"encrypt"}, {kPin, kPhrase}, message);
  ASSERT_EQ(sealed.code, 0) << sealed.err;
  ASSERT_TRUE(env_->Remove("a"));
  inserted_a_ = false;

  // B alone in slot 1: wiped with its wipe password, it reads nothing of A.
  ASSERT_TRUE(env_->Insert("b", Provision("b", kPukB, "--protocol t0"), 1));
  inserted_b_ = true;
  const Result wiped = Kelvo({"wipe", "--yes"}, {kWipe});
  ASSERT_EQ(wiped.code, 0) << wiped.err;
  // The control for the last step: if B could already read the text here, its success after the
  // copy would prove nothing.
  EXPECT_EQ(Kelvo({"decrypt"}, {kPin, kPhrase}, sealed.out).code, 1);

  // A back in slot 0: the source; B the copy.
  ASSERT_TRUE(env_->Insert("a", state_a_, 0));
  inserted_a_ = true;
  // The secrets go in the order PIN, source PUK, target PUK. Both tokens were provisioned with the
  // same PIN, so one is enough.
  const Result copied = Kelvo({"dubl", "copy", "--yes"}, {kPin, kPukA, kPukB});
  ASSERT_EQ(copied.code, 0) << copied.err;
  // With A gone, only B can answer the decryption that follows.
  ASSERT_TRUE(env_->Remove("a"));
  inserted_a_ = false;

  const Result opened = Kelvo({"decrypt"}, {kPin, kPhrase}, sealed.out);
  EXPECT_EQ(opened.code, 0) << opened.err;
  EXPECT_EQ(opened.out, message);
}

// ---- The language ------------------------------------------------------------
// Every run above is in Russian whatever the machine's locale; a run in an
// English session gets English, the token layer's errors included.

bool HasCyrillic(const std::string& utf8) {
  // Cyrillic letters (U+0400..U+04FF) are 0xD0..0xD3 and a continuation byte.
  return std::any_of(utf8.begin(), utf8.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0xD0 && byte <= 0xD3;
  });
}

TEST_F(CliFlow, AnEnglishSessionGetsTheTokensErrorsInEnglish) {
  const auto english = ToolEnvironment::Language::kEnglish;
  const Result wrong = Kelvo({"pin", "verify"}, {"kvPIN-wrongQx"}, "", english);
  EXPECT_EQ(wrong.code, 1);
  EXPECT_EQ(wrong.err, "Error: Wrong password.\n");

  ASSERT_EQ(Kelvo({"groups", "create", "Team"}, {kPin, kGroupPhrase}, "", english).code, 0);
  const Result again = Kelvo({"groups", "create", "Team"}, {kPin, kGroupPhrase}, "", english);
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.err, "Error: A group of this name already exists.\n");
  const Result listed = Kelvo({"groups", "list"}, {kPin}, "", english);
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out, "administrator\tTeam\n");

  const Result sealed = Kelvo({"encrypt"}, {kPin, kPhrase}, "text", english);
  ASSERT_EQ(sealed.code, 0) << sealed.err;
  const Result other = Kelvo({"decrypt"}, {kPin, kPhrase + "Qz"}, sealed.out, english);
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("Error: Cannot decrypt the data."), std::string::npos) << other.err;

  // The tool's own messages and usage too.
  WriteFile(work_ / "empty.bin", "");
  for (const std::vector<std::string>& call :
       {std::vector<std::string>{"encrypt", "--mode", "both"},
        std::vector<std::string>{"groups", "enlarge"}, std::vector<std::string>{"no-such-command"},
        std::vector<std::string>{"encrypt-file", (work_ / "empty.bin").string(),
                                 (work_ / "out.bin").string()}}) {
    SCOPED_TRACE(call[0]);
    const Result r = Kelvo(call, {kPin, kPhrase}, "", english);
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_FALSE(HasCyrillic(r.err)) << r.err;
  }
  for (const Result& r : {wrong, again, listed, sealed, other}) {
    EXPECT_FALSE(HasCyrillic(r.err + r.out)) << r.err << r.out;
  }
}

// ---- Where outputs may land ------------------------------------------------
//
// Outputs go only onto regular files that are not the input, inputs are
// only regular files (refused at once, never waited for), decrypted data
// are created owner-only, and a run that is killed leaves no trace in the
// destination folder. KELVO_TEST_NO_TMPFILE makes the tool take the path of
// file systems without unnamed files (a hidden temporary file instead).

constexpr char kNoUnnamedFile[] = "KELVO_TEST_NO_TMPFILE";

// A kelvo run in the background, its standard error in a file, so that a
// test can watch it, kill it or give up on it.
class Background {
 public:
  Background(std::vector<std::string> args, const std::vector<std::string>& secrets,
             const fs::path& err) {
    args.insert(args.begin(), KelvoPath());
    args.push_back("--secrets-fd");
    args.push_back("3");
    int secret_pipe[2];
    if (pipe2(secret_pipe, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return;
    }
    ToolEnvironment environment;
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(null, 0);
      dup2(null, 1);
      dup2(err_fd, 2);
      dup2(secret_pipe[0], 3);
      std::vector<char*> argv;
      for (std::string& a : args) {
        argv.push_back(a.data());
      }
      argv.push_back(nullptr);
      execve(argv[0], argv.data(), environment.get());
      _exit(127);
    }
    close(secret_pipe[0]);
    std::string lines;
    for (const std::string& s : secrets) {
      lines += s + "\n";
    }
    WriteAllTo(secret_pipe[1], lines);
    close(secret_pipe[1]);
  }
  ~Background() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }
  // The exit code (128 + signal after a signal), or -1 when the run had not
  // ended within `seconds` (then it is killed).
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline) {
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Where the run's open descriptors lead: their link texts.
  std::vector<std::string> OpenFiles() const {
    std::vector<std::string> targets;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (!error) {
        targets.push_back(target.string());
      }
    }
    return targets;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

// The run of an environment variable: set for the scope, then gone.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, bool set) : name_(name) {
    if (set) {
      setenv(name, "1", 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() { unsetenv(name_); }

 private:
  const char* name_;
};

class CliOutputs : public CliFlow {
 protected:
  void SetUp() override {
    CliFlow::SetUp();
    plain_ = Bytes(3000, 5);
    WriteFile(work_ / "plain.bin", plain_);
    ASSERT_EQ(Kelvo({"encrypt-file", (work_ / "plain.bin").string(),
                     (work_ / "good.crypt").string()},
                    {kPin, kPhrase})
                  .code,
              0);
    crypt_ = ReadFile(work_ / "good.crypt");
  }
  // What stands at `path`, by its own type (no link followed).
  static mode_t TypeAt(const fs::path& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
  }
  static mode_t ModeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
  }
  std::string plain_;
  std::string crypt_;
};

// Every destination that is no regular file, or is the input under another
// name, is refused with its reason; nothing at the path changes and no
// other file appears.
TEST_F(CliOutputs, OutputsLandOnlyOnRegularFilesThatAreNotTheInput) {
  ASSERT_EQ(mkfifo((work_ / "pipe").c_str(), 0600), 0) << std::strerror(errno);
  const bool device = mknod((work_ / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = (work_ / "sock").string();
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  fs::create_directory(work_ / "sub");
  fs::create_hard_link(work_ / "plain.bin", work_ / "plain.link");
  fs::create_symlink(work_ / "plain.bin", work_ / "plain.sym");
  fs::create_hard_link(work_ / "good.crypt", work_ / "good.link");
  fs::create_symlink("good.crypt", work_ / "good.sym");
  fs::create_symlink(work_ / "pipe", work_ / "pipe.sym");

  struct Case {
    const char* label;
    const char* command;
    const char* input;
    std::string output;
    std::string expected;  // part of the message
  };
  std::vector<Case> cases = {
      {"a FIFO", "encrypt-file", "plain.bin", "pipe", "именованный канал"},
      {"a FIFO, decrypting", "decrypt-file", "good.crypt", "pipe", "именованный канал"},
      {"a symbolic link to a FIFO", "encrypt-file", "plain.bin", "pipe.sym", "именованный канал"},
      {"a socket", "encrypt-file", "plain.bin", "sock", "сокет"},
      {"a folder", "decrypt-file", "good.crypt", "sub", "это каталог"},
      {"the input itself", "encrypt-file", "plain.bin", "plain.bin", "входной файл"},
      {"the input through another path", "encrypt-file", "plain.bin", "sub/../plain.bin",
       "входной файл"},
      {"a hard link of the input", "encrypt-file", "plain.bin", "plain.link", "входной файл"},
      {"a symbolic link to the input", "encrypt-file", "plain.bin", "plain.sym", "входной файл"},
      {"the input itself, decrypting", "decrypt-file", "good.crypt", "good.crypt",
       "входной файл"},
      {"a hard link of the input, decrypting", "decrypt-file", "good.crypt", "good.link",
       "входной файл"},
      {"a symbolic link to the input, decrypting", "decrypt-file", "good.crypt", "good.sym",
       "входной файл"},
  };
  if (device) {
    cases.push_back({"a character device like /dev/null", "encrypt-file", "plain.bin", "null",
                     "устройство"});
    cases.push_back({"a character device, decrypting", "decrypt-file", "good.crypt", "null",
                     "устройство"});
  } else {
    ADD_FAILURE() << "mknod: " << std::strerror(errno) << ": the device case did not run";
  }
  const std::vector<std::string> before = Listing(work_);
  for (const bool named : {false, true}) {
    const ScopedVariable fallback(kNoUnnamedFile, named);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (named ? ", hidden temporary file" : ""));
      const fs::path output = work_ / c.output;
      const mode_t type = TypeAt(output);
      const Result r =
          Kelvo({c.command, (work_ / c.input).string(), output.string()}, {kPin, kPhrase});
      EXPECT_EQ(r.code, 1);
      EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
      EXPECT_EQ(TypeAt(output), type) << "what stood at the path stays";
      EXPECT_EQ(Listing(work_), before);
      EXPECT_TRUE(ReadFile(work_ / "plain.bin") == plain_);
      EXPECT_TRUE(ReadFile(work_ / "good.crypt") == crypt_);
    }
  }
  close(sock);
}

// A FIFO, or a device that has nothing to give, is refused at once as an
// input: its type is known before anything waits for data.
TEST_F(CliOutputs, InputsThatAreNoRegularFilesAreRefusedAtOnce) {
  ASSERT_EQ(mkfifo((work_ / "in.fifo").c_str(), 0600), 0) << std::strerror(errno);
  const std::vector<std::string> runs[] = {
      {"encrypt-file", (work_ / "in.fifo").string(), (work_ / "out.bin").string()},
      {"decrypt-file", (work_ / "in.fifo").string(), (work_ / "out.bin").string()},
      {"dubl", "import", (work_ / "in.fifo").string(), "--yes"},
  };
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args[0]);
    Background run(args, {kPin, kPukA}, work_.parent_path() / "kelvo_cli_err");
    EXPECT_EQ(run.Wait(20), 1) << "-1: still waiting for the FIFO";
    EXPECT_NE(ReadFile(work_.parent_path() / "kelvo_cli_err").find("не обычный файл"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(work_ / "out.bin"));
  }
}

// Decrypted data are the owner's alone, whatever the umask and whatever
// stood at the path; encrypted files get the umask's usual mode. Both ways
// of writing the temporary output leave only the result.
TEST_F(CliOutputs, DecryptedOutputIsOwnerOnly) {
  const mode_t saved = umask(022);
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "hidden temporary file" : "unnamed temporary file");
    const ScopedVariable fallback(kNoUnnamedFile, named);
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "over a file of mode 0644" : "a new file");
      if (existing) {
        WriteFile(work_ / "out.bin", "old");
        fs::permissions(work_ / "out.bin", static_cast<fs::perms>(0644));
      }
      const Result opened = Kelvo({"decrypt-file", (work_ / "good.crypt").string(),
                                   (work_ / "out.bin").string()},
                                  {kPin, kPhrase});
      EXPECT_EQ(opened.code, 0) << opened.err;
      EXPECT_TRUE(ReadFile(work_ / "out.bin") == plain_);
      EXPECT_EQ(ModeOf(work_ / "out.bin"), 0600u);
      const Result sealed = Kelvo({"encrypt-file", (work_ / "plain.bin").string(),
                                   (work_ / "again.crypt").string()},
                                  {kPin, kPhrase});
      EXPECT_EQ(sealed.code, 0) << sealed.err;
      EXPECT_EQ(ModeOf(work_ / "again.crypt"), 0644u);
      EXPECT_EQ(Listing(work_),
                (std::vector<std::string>{"again.crypt", "good.crypt", "out.bin", "plain.bin"}));
      fs::remove(work_ / "out.bin");
      fs::remove(work_ / "again.crypt");
    }
  }
  umask(saved);
}

// A run ended mid-file leaves nothing in the destination folder, and an
// older file at the path stays whole: killed outright (SIGKILL) with the
// unnamed temporary file, which has no name to leave; ended by SIGTERM with
// the hidden temporary file, which the tool removes as it goes.
TEST_F(CliOutputs, ARunEndedMidFileLeavesNothing) {
  const struct {
    const char* label;
    bool named;
    int signal;
  } cases[] = {
      {"unnamed temporary file, SIGKILL", false, SIGKILL},
      {"hidden temporary file, SIGTERM", true, SIGTERM},
  };
  const fs::path folder = work_ / "out";
  fs::create_directory(folder);
  // About seven seconds through the virtual token in token mode.
  WriteFile(work_ / "big.bin", Bytes(16 << 20, 9));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(folder / "big.crypt", "old");
    const ScopedVariable fallback(kNoUnnamedFile, c.named);
    Background run({"encrypt-file", (work_ / "big.bin").string(), (folder / "big.crypt").string()},
                   {kPin, kPhrase}, work_ / "err");
    // Under way once the output is open: an unnamed file shows as deleted,
    // the hidden one by its name in the folder.
    std::string output;
    for (int i = 0; i < 1000 && output.empty(); ++i) {
      for (const std::string& target : run.OpenFiles()) {
        if (target.rfind(folder.string() + "/", 0) == 0) {
          output = target;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(output.empty()) << ReadFile(work_ / "err");
    EXPECT_EQ(output.ends_with(" (deleted)"), !c.named) << output;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(kill(run.pid(), c.signal), 0);
    EXPECT_EQ(run.Wait(20), 128 + c.signal) << "the run had ended before the signal";
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"big.crypt"});
    EXPECT_EQ(ReadFile(folder / "big.crypt"), "old");
  }
}

// ---- dubl import: the text proved whole before the token is wiped ----------

// Token A with a group and a text of its own, and A's export in a file.
class CliDublImport : public CliFlow {
 protected:
  void SetUp() override {
    CliFlow::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(Kelvo({"groups", "create", "Team"}, {kPin, kGroupPhrase}).code, 0);
    sealed_ = Kelvo({"encrypt"}, {kPin, kPhrase}, kMessage);
    ASSERT_EQ(sealed_.code, 0) << sealed_.err;
    const fs::path exported = work_ / "a.dubl";
    const Result r = Kelvo({"dubl", "export", exported.string()}, {kPin, kPukA});
    ASSERT_EQ(r.code, 0) << r.err;
    export_ = ReadFile(exported);
    ASSERT_GT(export_.size(), 2u);
    ASSERT_EQ(export_.back(), '\n');
    export_.pop_back();
  }
  // The token still holds its group and opens its text.
  void ExpectIntact() {
    const Result listed = Kelvo({"groups", "list"}, {kPin});
    EXPECT_EQ(listed.code, 0) << listed.err;
    EXPECT_EQ(listed.out, "администратор\tTeam\n");
    const Result opened = Kelvo({"decrypt"}, {kPin, kPhrase}, sealed_.out);
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, kMessage);
  }
  Result Import(const std::string& text) {
    const fs::path path = work_ / "import.dubl";
    WriteFile(path, text);
    return Kelvo({"dubl", "import", path.string(), "--yes"}, {kPin, kPukA});
  }

  const std::string kMessage = "до импорта";
  Result sealed_;
  std::string export_;
};

TEST_F(CliDublImport, AnEmptyOrMalformedTextIsRefusedBeforeTheTokenIsReached) {
  // The first record of the export is 01 and its length; the export of one
  // group is one record, so its first half ends inside it.
  ASSERT_EQ(export_.substr(0, 2), "01");
  std::string half = export_.substr(0, export_.size() / 2);
  half.resize(half.size() & ~std::size_t{1});
  const std::string empty_message = "Файл не содержит данных дубликата";
  const std::string malformed_message = "Введённые данные имеют неверный формат";
  struct Case {
    const char* label;
    std::string text;
    const std::string& expected;
  };
  const Case cases[] = {
      {"empty file", "", empty_message},
      {"only line breaks and blanks", "\n \t\r\n", empty_message},
      {"garbage", "это не дубликат", malformed_message},
      {"not hexadecimal", "0102AB" + export_.substr(0, 20) + "ZZ", malformed_message},
      {"the first half of a real export", half, malformed_message},
      {"the export without its last byte", export_.substr(0, export_.size() - 2),
       malformed_message},
      {"a record of length 0 after the export", export_ + "0100", malformed_message},
      {"a lone trailing byte", export_ + "01", malformed_message},
      {"first byte not 01", "02" + export_.substr(2), malformed_message},
      {"an odd number of digits", export_ + "0", malformed_message},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = ReadFile(state_a_);
    const Result r = Import(c.text);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Носитель не изменён"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Дубликат записан"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(state_a_), before) << "the token's memory changed";
    ExpectIntact();
  }
}

TEST_F(CliDublImport, AWholeExportGoesInAndAFailureAfterTheWipeSaysSo) {
  // A digit changed inside the piece: well formed, so the token is wiped,
  // and the token itself refuses the damaged blob when the import closes.
  std::string damaged = export_;
  damaged[40] = damaged[40] == '0' ? '1' : '0';
  const Result refused = Import(damaged);
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find(Message(120)), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("Носитель очищен"), std::string::npos) << refused.err;

  // The same whole export, pasted as a person might: it goes in.
  const Result r = Import(Pasted(export_));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("Дубликат записан."), std::string::npos) << r.err;
  ExpectIntact();
}

// ---- Pass phrase lengths ------------------------------------------------
// The token layer takes pass phrases of at most 219 bytes of UTF-8. The tool
// refuses a longer one itself, saying so, before the token is asked to
// encrypt or decrypt (the token layer's answer would be only "the data have
// the wrong form"); what it accepts goes through the token and back.

// A pass phrase of `bytes` bytes: the mark of its kind, then `letter` (one
// or two bytes) repeated, then 'Q's up to the length.
std::string PhraseOf(std::size_t bytes, const std::string& letter) {
  std::string phrase = "kvPHRASE-";
  while (phrase.size() + letter.size() <= bytes) {
    phrase += letter;
  }
  phrase.append(bytes - phrase.size(), 'Q');
  return phrase;
}

TEST_F(CliFlow, PassPhrasesUpTo219BytesAreTakenAndLongerOnesRefusedSayingSo) {
  const std::string tooLong = "«Парольная фраза (может быть пустой)»: длиннее 219 байт.";
  const std::string cyrillic219 = PhraseOf(219, "ж");
  const std::string cyrillic220 = PhraseOf(210, "ж") + "ЖЖЖЖЖ";
  ASSERT_EQ(cyrillic219.size(), 219u);
  ASSERT_EQ(cyrillic220.size(), 220u);
  struct Case {
    const char* label;
    std::string phrase;  // as sent, one line
    bool taken;
  };
  const Case cases[] = {
      {"219 ASCII bytes", PhraseOf(219, "x"), true},
      {"219 ASCII bytes ended by CR LF", PhraseOf(219, "x") + "\r", true},
      {"220 ASCII bytes", PhraseOf(220, "x"), false},
      // 9 + 105 Cyrillic letters: 114 characters, 219 bytes.
      {"219 bytes, mostly Cyrillic", cyrillic219, true},
      // 115 characters (fewer than 219), 220 bytes.
      {"220 bytes, mostly Cyrillic", cyrillic220, false},
      // Beyond what the tool's secret buffer holds at all.
      {"300 bytes", PhraseOf(300, "x"), false},
  };
  const std::string message = "длинная парольная фраза";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Result sealed = Kelvo({"encrypt"}, {kPin, c.phrase}, message);
    if (!c.taken) {
      EXPECT_EQ(sealed.code, 1);
      EXPECT_EQ(sealed.out, "");
      EXPECT_NE(sealed.err.find(tooLong), std::string::npos) << sealed.err;
      EXPECT_EQ(sealed.err.find(Message(102)), std::string::npos) << sealed.err;
      // Decryption and the file commands refuse it alike.
      const Result opened = Kelvo({"decrypt"}, {kPin, c.phrase}, std::string(74, 'A'));
      EXPECT_EQ(opened.code, 1);
      EXPECT_NE(opened.err.find(tooLong), std::string::npos) << opened.err;
      WriteFile(work_ / "plain.bin", Bytes(100, 5));
      const Result file = Kelvo({"encrypt-file", (work_ / "plain.bin").string(),
                                 (work_ / "plain.bin.crypt").string()},
                                {kPin, c.phrase});
      EXPECT_EQ(file.code, 1);
      EXPECT_NE(file.err.find(tooLong), std::string::npos) << file.err;
      EXPECT_FALSE(fs::exists(work_ / "plain.bin.crypt"));
      continue;
    }
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    const Result opened = Kelvo({"decrypt"}, {kPin, c.phrase}, sealed.out);
    EXPECT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, message);
    // The last byte counts: one short of it does not open the text.
    std::string shorter = c.phrase;
    if (shorter.back() == '\r') {
      shorter.pop_back();
    }
    shorter.pop_back();
    EXPECT_EQ(Kelvo({"decrypt"}, {kPin, shorter}, sealed.out).code, 1);
  }
}

}  // namespace
