// kelvo_vtoken serve against a scripted vpcd: the test listens where vpcd
// would, runs the real program, and checks the framing, the controls, the
// reconnection, fault injection and the way serve ends. No pcscd needed.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Runs the real program as a child process and plays the reader side of its socket, so each check
// sees what the program sends, logs and exits with. FakeVpcd owns the listening socket and the
// current card connection, Program owns the child, and ServeTest gives every test a fresh folder
// with an initialised token state and one log. A test creates FakeVpcd, usually passes its port to
// the command line, accepts the connection, powers the card on, exchanges length-prefixed
// messages, then signals the program and reads its exit code. All programs of a test append to the
// same log, which failure messages print.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

// Every wait is bounded by this; nothing here should take a fraction of it.
constexpr int kTimeoutMs = 20000;

// The length byte 0x0A covers the ten name bytes that follow. P2 of 0x0C asks for no response
// data, so success is the bare status word kOk and tests can compare the whole answer.
const Bytes kSelectApplication = {0x00, 0xA4, 0x04, 0x0C, 0x0A, 'K', 'E', 'L',
                                  'V',  'O',  '_',  'P',  'S',  'C', 'H'};
const Bytes kOk = {0x90, 0x00};

// Sole owner of a descriptor, with -1 for none. Declaring the move operations removes copying, so
// two objects can't close the same number.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  // Closes the descriptor held so far before taking the new one; FakeVpcd::Accept relies on this
  // when a second connection replaces the first.
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
  }
  void Reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Also returns true at end of stream, since poll reports a hang-up as ready; the recv that follows
// then tells the two apart. After an interrupting signal the wait starts again with the full time.
bool WaitReadable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&p, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Reads exactly `length` bytes; false on end of stream, error or time-out.
bool ReadExactly(int fd, uint8_t* data, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (!WaitReadable(fd, kTimeoutMs))
      return false;
    // TCP may deliver a message in pieces, so recv can return less than asked and the loop goes on
    // from `done`. The time-out applies to each piece, not to the whole message.
    const ssize_t got = recv(fd, data + done, length - done, 0);
    if (got <= 0)
      return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool SendAll(int fd, const Bytes& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program.
    const ssize_t sent = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR)
      continue;
    if (sent <= 0)
      return false;
    done += static_cast<size_t>(sent);
  }
  return true;
}

// Puts a two-byte length, high byte first, before the payload: the 15-byte SELECT gets 00 0F, and
// the control 4 becomes 00 01 04. The payload must not exceed 65535 bytes, the most the length can
// express.
Bytes Frame(const Bytes& payload) {
  Bytes message = {static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  message.insert(message.end(), payload.begin(), payload.end());
  return message;
}

// The vpcd side of one reader slot.
class FakeVpcd {
 public:
  // Listens on 127.0.0.1:port; port 0 takes any free port.
  explicit FakeVpcd(uint16_t port = 0) {
    // Close-on-exec keeps spawned programs from inheriting the socket. A copy held by a child
    // would keep the port or connection open after the test closed its own.
    listener_ = FileDescriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Listening starts in the constructor, so a program started afterwards can connect before
    // Accept is called; the kernel queues the connection.
    if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.get(), 1) != 0) {
      ADD_FAILURE() << "cannot listen on the loopback interface";
      return;
    }
    socklen_t size = sizeof address;
    // With port 0 the kernel chooses the number, and only getsockname reveals it. If binding
    // failed, port_ stays 0.
    getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }

  uint16_t port() const { return port_; }

  // Waits for the card to connect.
  bool Accept() {
    if (!WaitReadable(listener_.get(), kTimeoutMs))
      return false;
    card_ = FileDescriptor(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return card_.get() >= 0;
  }
  void Disconnect() { card_.Reset(); }
  void StopListening() { listener_.Reset(); }

  // A control is a message with a one-byte payload. The tests send 0 for power off, 1 for power
  // on, 2 for reset and 4 to ask for the ATR; only the last is answered.
  bool Control(uint8_t code) { return SendAll(card_.get(), Frame({code})); }
  bool SendRaw(const Bytes& bytes) { return SendAll(card_.get(), bytes); }

  // One message from the card; nullopt when the card closed or went silent.
  std::optional<Bytes> Receive() {
    uint8_t header[2];
    if (!ReadExactly(card_.get(), header, 2))
      return std::nullopt;
    // The shift binds tighter than the OR, so the header 01 02 gives 258. A length of 0 yields an
    // empty message, which differs from nullopt.
    Bytes payload(static_cast<size_t>(header[0]) << 8 | header[1]);
    if (!payload.empty() && !ReadExactly(card_.get(), payload.data(), payload.size()))
      return std::nullopt;
    return payload;
  }

  std::optional<Bytes> Atr() {
    if (!Control(4))
      return std::nullopt;
    return Receive();
  }

  // Returns the next message on the connection, whatever it answers. An earlier answer must
  // therefore be read first, or it would be taken for this one.
  std::optional<Bytes> Transmit(const Bytes& command) {
    if (!SendAll(card_.get(), Frame(command)))
      return std::nullopt;
    return Receive();
  }

  // True when the card closes the connection (end of stream).
  bool CardHangsUp() {
    uint8_t byte;
    for (;;) {
      if (!WaitReadable(card_.get(), kTimeoutMs))
        return false;
      // Bytes still arriving are thrown away one at a time, so an answer sent just before the
      // close doesn't hide it. A reset connection counts as closed too.
      const ssize_t got = recv(card_.get(), &byte, 1, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET))
        return true;
      if (got < 0)
        return false;
    }
  }

 private:
  FileDescriptor listener_;
  FileDescriptor card_;
  uint16_t port_ = 0;
};

// A kelvo_vtoken process.
class Program {
 public:
  explicit Program(const std::vector<std::string>& args, const std::string& log_path) {
    std::vector<char*> argv;
    std::vector<std::string> storage = args;
    // The path goes in before any pointers are taken: inserting later could move the strings and
    // leave argv pointing at old memory.
    storage.insert(storage.begin(), KELVO_VTOKEN_PATH);
    for (auto& arg : storage)
      argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    // File actions run in order, so this must follow the opening of descriptor 1; standard error
    // then shares the log with standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // A pidfd becomes readable when the process ends, which lets WaitExit use poll with a time-out
    // instead of a blocking waitpid.
    if (pid_ > 0)
      pidfd_ = FileDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  }
  ~Program() {
    // Reached with the child still running when a failed assertion leaves a test early. A child
    // already reaped is skipped, since its pid may belong to another process by now.
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0 && pidfd_.get() >= 0; }
  void Signal(int signal) { kill(pid_, signal); }

  // The exit code once the program has ended by itself; nullopt when it is
  // still running after the time-out or was killed by a signal.
  std::optional<int> WaitExit(int timeout_ms = kTimeoutMs) {
    // The child can be reaped only once, so the status is kept and later calls answer from it.
    if (!exited_) {
      if (!WaitReadable(pidfd_.get(), timeout_ms))
        return std::nullopt;
      if (waitpid(pid_, &status_, 0) != pid_)
        return std::nullopt;
      exited_ = true;
    }
    if (!WIFEXITED(status_))
      return std::nullopt;
    return WEXITSTATUS(status_);
  }

 private:
  pid_t pid_ = -1;
  FileDescriptor pidfd_;
  bool exited_ = false;
  int status_ = 0;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/kelvo_serve_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    state_ = dir_ + "/token.state";
    log_ = dir_ + "/program.log";
    // Runs to its end before any test body, because serve needs the state file it creates.
    Program init({"init", state_, "--protocol", "t1"}, log_);
    ASSERT_TRUE(init.started());
    ASSERT_EQ(init.WaitExit(), 0) << Log();
  }
  // The test body's locals are destroyed before this runs, so no child still uses the folder when
  // it is removed.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Serve(uint16_t port, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"serve", state_, "--port", std::to_string(port)};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Gives an empty text while the file can't be opened, so LogShows simply keeps polling.
  std::string Log() const {
    std::string text;
    if (FILE* file = std::fopen(log_.c_str(), "r")) {
      char buffer[512];
      size_t got;
      while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
      std::fclose(file);
    }
    return text;
  }

  // Polls the log, bounded, until it holds `text`.
  bool LogShows(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (Log().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::string dir_;
  std::string state_;
  std::string log_;
};

TEST_F(ServeTest, AnswersControlsAndCommandsAndEndsOnSigterm) {
  // Declared before the program, so on leaving the test the program is killed first and the
  // sockets close after it.
  FakeVpcd vpcd;
  Program serve(Serve(vpcd.port()), log_);
  ASSERT_TRUE(serve.started());
  ASSERT_TRUE(vpcd.Accept()) << Log();

  const auto atr = vpcd.Atr();
  ASSERT_TRUE(atr.has_value()) << Log();
  ASSERT_GE(atr->size(), 2u);
  // 3B and 3F are the two initial bytes ISO 7816-3 allows, for the direct and the inverse
  // convention.
  EXPECT_TRUE((*atr)[0] == 0x3B || (*atr)[0] == 0x3F);

  // Power on has no answer: the next message is the answer to SELECT.
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk) << Log();
  // An unknown control is ignored, and so is an empty message.
  ASSERT_TRUE(vpcd.Control(7));
  ASSERT_TRUE(vpcd.SendRaw({0x00, 0x00}));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk) << Log();
  // Reset and power off have no answer either; the ATR stays the same.
  ASSERT_TRUE(vpcd.Control(2));
  // Had the reset been answered, that answer would be read here in place of the ATR and the
  // comparison would fail.
  EXPECT_EQ(vpcd.Atr(), atr);
  ASSERT_TRUE(vpcd.Control(0));
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Atr(), atr);

  serve.Signal(SIGTERM);
  EXPECT_TRUE(vpcd.CardHangsUp());
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, ReadsMessagesSplitAcrossWrites) {
  FakeVpcd vpcd;
  Program serve(Serve(vpcd.port()), log_);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  ASSERT_TRUE(vpcd.Control(1));
  const Bytes framed = Frame(kSelectApplication);
  // Seventeen single-byte writes, two for the length and fifteen for the command, so a message may
  // break inside the header as well as the payload.
  for (const uint8_t byte : framed)
    ASSERT_TRUE(vpcd.SendRaw({byte}));
  EXPECT_EQ(vpcd.Receive(), kOk) << Log();
  // Two messages in one write.
  Bytes both = Frame({4});
  const Bytes select = Frame(kSelectApplication);
  both.insert(both.end(), select.begin(), select.end());
  // A reader that dropped whatever followed the first message in its buffer would lose the SELECT,
  // and the second Receive would time out.
  ASSERT_TRUE(vpcd.SendRaw(both));
  const auto atr = vpcd.Receive();
  ASSERT_TRUE(atr.has_value());
  EXPECT_FALSE(atr->empty());
  EXPECT_EQ(vpcd.Receive(), kOk) << Log();
  serve.Signal(SIGINT);
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, ReconnectsWhenVpcdDropsTheConnection) {
  FakeVpcd vpcd;
  Program serve(Serve(vpcd.port()), log_);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk);
  // Only the card connection closes; the listener stays open, so the program's next attempt can
  // succeed.
  vpcd.Disconnect();
  ASSERT_TRUE(vpcd.Accept()) << "no reconnection\n" << Log();
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk) << Log();
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

// A port that was free a moment ago: nothing listens there now.
uint16_t UnusedPort() {
  FakeVpcd probe;
  return probe.port();
}

TEST_F(ServeTest, WaitsUntilVpcdListens) {
  const uint16_t port = UnusedPort();
  Program serve(Serve(port), log_);
  ASSERT_TRUE(serve.started());
  // Listening starts after the program does, so its first attempt may be refused; the test passes
  // whichever comes first.
  FakeVpcd vpcd(port);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk) << Log();
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, StopsOnSignalWhileWaitingForVpcd) {
  Program serve(Serve(UnusedPort()), log_);
  ASSERT_TRUE(serve.started());
  // Waiting for this log line makes sure the signal arrives during the retries and not while the
  // program is still starting.
  ASSERT_TRUE(LogShows("retrying until vpcd listens")) << Log();
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, RemoveAfterPullsTheCardAndEnds) {
  FakeVpcd vpcd;
  Program serve(Serve(vpcd.port(), {"--remove-after", "2"}), log_);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk) << Log();
  ASSERT_TRUE(vpcd.SendRaw(Frame(kSelectApplication)));
  // Whatever the second command got, the card is gone after it.
  EXPECT_TRUE(vpcd.CardHangsUp()) << Log();
  // No signal is sent here: the program must end by itself, and with code 0.
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, StatusAtAnswersTheInjectedStatusWord) {
  FakeVpcd vpcd;
  Program serve(Serve(vpcd.port(), {"--status-at", "2", "--status-word", "6A82"}), log_);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  ASSERT_TRUE(vpcd.Control(1));
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk);
  // The count starts at 1 and takes in commands only: the power on before the first SELECT doesn't
  // move it. The third SELECT shows that one command alone is affected.
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), (Bytes{0x6A, 0x82})) << Log();
  EXPECT_EQ(vpcd.Transmit(kSelectApplication), kOk);
  serve.Signal(SIGTERM);
  EXPECT_EQ(serve.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, OneServerPerStateFile) {
  FakeVpcd vpcd;
  Program first(Serve(vpcd.port()), log_);
  ASSERT_TRUE(vpcd.Accept()) << Log();
  // Once the first answers, it holds the lock.
  EXPECT_TRUE(vpcd.Atr().has_value());
  Program second(Serve(vpcd.port()), log_);
  // The second program ends unprompted with 1, distinct from the 2 given for a bad command line.
  EXPECT_EQ(second.WaitExit(), 1) << Log();
  first.Signal(SIGTERM);
  EXPECT_EQ(first.WaitExit(), 0) << Log();
}

TEST_F(ServeTest, RejectsBadCommandLines) {
  // The ports 0 and 65536 lie just outside the valid range, and 6A8 is one digit short of a status
  // word. The serve rows use a state file that exists, so a missing file can't be the reason for
  // refusal.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"serve", state_},
           {"serve", state_, "--port", "0"},
           {"serve", state_, "--port", "65536"},
           {"serve", state_, "--port", "35990", "--status-at", "1"},
           {"serve", state_, "--port", "35990", "--status-at", "1", "--status-word", "6A8"},
           {"serve", state_, "--port", "35990", "--bogus", "1"},
           {"init", dir_ + "/other.state", "--version", "1"},
           {"init", dir_ + "/other.state", "--serial", "0011"},
           {"init", dir_ + "/other.state", "--admin-code", "00112233445566"},
           {"init", dir_ + "/other.state", "--pin", "123"},
           {"frobnicate"}}) {
    Program program(args, log_);
    EXPECT_EQ(program.WaitExit(), 2) << args[0] << " " << (args.size() > 2 ? args[2] : "");
  }
  // A refused init must stop before it creates its state file.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/other.state"));
}

TEST_F(ServeTest, InitNeverShowsSecrets) {
  const std::string path = dir_ + "/secret.state";
  Program init({"init", path, "--pin", "864209", "--puk", "97531864", "--wipe-password",
                "wipe-5309", "--notepad-password", "note-7741", "--admin-code", "A11A8242A972E442"},
               log_);
  ASSERT_EQ(init.WaitExit(), 0) << Log();
  const std::string log = Log();
  // The admin code is searched for in both cases, because hex digits could be printed either way.
  for (const char* secret :
       {"864209", "97531864", "wipe-5309", "note-7741", "A11A8242A972E442", "a1b2c3d4e5f60718"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << "init printed " << secret;
  }
  // Shows that init's output did reach the log; an empty log would pass the search above without
  // proving anything.
  EXPECT_NE(log.find("PIN: option"), std::string::npos) << log;
}

}  // namespace
