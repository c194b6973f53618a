// One window per user session: the hand-over between a second start and the
// running window over the user's local socket, in this process (both ends)
// and with the real kelvo_cipher started twice.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include "run_program.h"
#include "single_instance.h"

namespace kelvo::host::test {
namespace {

using app::FileDirection;

// Runs the event loop until `condition` holds or `timeoutMs` passes.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

struct Received {
  int count = 0;
  QStringList paths;
  FileDirection direction = FileDirection::ByName;
};

void record(SingleInstance& instance, Received& into) {
  QObject::connect(&instance, &SingleInstance::received,
                   [&into](const QStringList& paths, FileDirection direction) {
                     ++into.count;
                     into.paths = paths;
                     into.direction = direction;
                   });
}

// A later start's hand-over, made on a thread of its own (its calls block,
// and the listening side needs this thread's event loop to answer).
std::future<bool> handOverLater(const QString& socket, QStringList paths,
                                FileDirection direction) {
  return std::async(std::launch::async, [socket, paths, direction] {
    SingleInstance later(socket);
    return later.handOver(paths, direction, 3000);
  });
}

bool ready(std::future<bool>& result) {
  return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// The address of the local socket at `path`, for the tests that reach it
// below Qt.
sockaddr_un unixAddress(const QString& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray name = QFile::encodeName(path);
  std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
  return address;
}

// A request as a later start writes it on the socket, framed, with the
// fields given here (right or wrong).
QByteArray framedRequest(quint32 magic, qint32 direction, const QStringList& paths) {
  QByteArray request;
  QDataStream out(&request, QIODevice::WriteOnly);
  out << magic << direction << paths;
  QByteArray framed;
  QDataStream frame(&framed, QIODevice::WriteOnly);
  frame << request;
  return framed;
}

// Leaves a socket file at `path` that no one listens on: a window that was
// killed.
bool leaveStaleSocket(const QString& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const sockaddr_un address = unixAddress(path);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound && QFile::exists(path);
}

TEST(SingleInstance, TheSocketIsPerUserUnderTheRuntimeFolder) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
  EXPECT_EQ(SingleInstance::defaultSocketPath(),
            runtime.filePath(QStringLiteral("kelvo-cipher-%1.socket").arg(geteuid())));
  qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, ALaterStartHandsItsFilesToTheListeningOne) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  SingleInstance first(socket);
  Received got;
  record(first, got);
  ASSERT_EQ(first.start({}, FileDirection::ByName), SingleInstance::Role::Listening);
  struct stat info {};
  ASSERT_EQ(stat(QFile::encodeName(socket).constData(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  struct Case {
    QStringList paths;
    FileDirection direction;
  };
  const Case cases[] = {
      {{QStringLiteral("/tmp/a.txt")}, FileDirection::ByName},
      {{QStringLiteral("/tmp/b c.crypt"), QStringLiteral("/tmp/папка")}, FileDirection::Decrypt},
      {{}, FileDirection::Encrypt},  // no files: only the window to the front
  };
  for (const Case& c : cases) {
    const int before = got.count;
    std::future<bool> handed = handOverLater(socket, c.paths, c.direction);
    ASSERT_TRUE(spinUntil([&] { return ready(handed); }));
    EXPECT_TRUE(handed.get());
    ASSERT_TRUE(spinUntil([&] { return got.count == before + 1; }));
    EXPECT_EQ(got.paths, c.paths);
    EXPECT_EQ(got.direction, c.direction);
  }

  // And through start(), as the host's main calls it.
  std::future<SingleInstance::Role> second = std::async(std::launch::async, [socket] {
    SingleInstance later(socket);
    return later.start({QStringLiteral("/tmp/x")}, FileDirection::Encrypt);
  });
  ASSERT_TRUE(spinUntil(
      [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(second.get(), SingleInstance::Role::HandedOver);
  ASSERT_TRUE(spinUntil([&] { return got.paths == QStringList{QStringLiteral("/tmp/x")}; }));
}

TEST(SingleInstance, AStaleSocketIsReplacedByTheNewStart) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  ASSERT_TRUE(leaveStaleSocket(socket));
  SingleInstance instance(socket);
  Received got;
  record(instance, got);
  ASSERT_EQ(instance.start({}, FileDirection::ByName), SingleInstance::Role::Listening);
  std::future<bool> handed =
      handOverLater(socket, {QStringLiteral("/tmp/a")}, FileDirection::ByName);
  ASSERT_TRUE(spinUntil([&] { return ready(handed); }));
  EXPECT_TRUE(handed.get());
  ASSERT_TRUE(spinUntil([&] { return got.count == 1; }));
}

// A window that listens but is held up (its event loop does not run here)
// keeps its socket: the new start neither hands over nor takes the socket.
TEST(SingleInstance, AWindowThatDoesNotAnswerKeepsItsSocket) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  SingleInstance first(socket);
  Received got;
  record(first, got);
  ASSERT_EQ(first.start({}, FileDirection::ByName), SingleInstance::Role::Listening);
  SingleInstance later(socket);
  EXPECT_EQ(later.start({QStringLiteral("/tmp/a")}, FileDirection::ByName, 300),
            SingleInstance::Role::Unanswered);
  // The first still listens and serves once its loop runs again.
  EXPECT_TRUE(QFile::exists(socket));
  std::future<bool> handed =
      handOverLater(socket, {QStringLiteral("/tmp/b")}, FileDirection::ByName);
  ASSERT_TRUE(spinUntil([&] { return ready(handed); }));
  EXPECT_TRUE(handed.get());
  ASSERT_TRUE(spinUntil([&] { return got.paths == QStringList{QStringLiteral("/tmp/b")}; }));
}

TEST(SingleInstance, NoWindowMeansNoHandOver) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  SingleInstance later(socket);
  EXPECT_FALSE(later.handOver({QStringLiteral("/tmp/a")}, FileDirection::ByName, 500));
  ASSERT_TRUE(leaveStaleSocket(socket));
  EXPECT_FALSE(later.handOver({QStringLiteral("/tmp/a")}, FileDirection::ByName, 500));
}

TEST(SingleInstance, WhatIsNotARequestIsDroppedAndTheWindowServesOn) {
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  SingleInstance first(socket);
  Received got;
  record(first, got);
  ASSERT_EQ(first.start({}, FileDirection::ByName), SingleInstance::Role::Listening);

  const QByteArray wrongMagic = framedRequest(0x12345678, 0, {QStringLiteral("/tmp/a")});
  const QByteArray badDirection = framedRequest(0x4B564331, 7, {QStringLiteral("/tmp/a")});
  for (const QByteArray& bytes : {wrongMagic, badDirection, QByteArray("junk that is no frame")}) {
    QLocalSocket raw;
    raw.connectToServer(socket);
    ASSERT_TRUE(raw.waitForConnected(2000));
    raw.write(bytes);
    raw.flush();
    spinUntil([&] { return raw.state() != QLocalSocket::ConnectedState; }, 500);
    EXPECT_EQ(raw.bytesAvailable(), 0);
  }
  EXPECT_EQ(got.count, 0);
  std::future<bool> handed =
      handOverLater(socket, {QStringLiteral("/tmp/a")}, FileDirection::Encrypt);
  ASSERT_TRUE(spinUntil([&] { return ready(handed); }));
  EXPECT_TRUE(handed.get());
  ASSERT_TRUE(spinUntil([&] { return got.count == 1; }));
}

// A process of another user that reaches the socket (here opened to all)
// is not served: its files never reach the window.
TEST(SingleInstance, AnotherUsersRequestIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to start a process of another user";
  }
  // In /tmp itself: the other user must reach the socket, and the build's
  // own temporary folder may lie in a checkout only its owner can enter.
  QTemporaryDir runtime(QStringLiteral("/tmp/kelvo-single-instance-XXXXXX"));
  ASSERT_TRUE(runtime.isValid());
  const QString socket = runtime.filePath(QStringLiteral("s.socket"));
  SingleInstance first(socket);
  Received got;
  record(first, got);
  ASSERT_EQ(first.start({}, FileDirection::ByName), SingleInstance::Role::Listening);
  ASSERT_EQ(chmod(QFile::encodeName(runtime.path()).constData(), 0777), 0);
  ASSERT_EQ(chmod(QFile::encodeName(socket).constData(), 0777), 0);

  const QByteArray framed = framedRequest(0x4B564331, 0, {QStringLiteral("/tmp/a")});
  const sockaddr_un address = unixAddress(socket);
  const pid_t child = fork();
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) {
      _exit(3);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      _exit(4);
    }
    if (write(fd, framed.constData(), static_cast<size_t>(framed.size())) != framed.size()) {
      _exit(5);
    }
    char answer = 0;
    // The window closes (or resets) the connection without an answer.
    _exit(read(fd, &answer, 1) <= 0 ? 0 : 6);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_TRUE(spinUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(got.count, 0);
}

// The real program, twice, on Qt's offscreen platform with a runtime folder
// and preferences of the test's own.
class TwoStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("runtime")));
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("config")));
    runtime_ = folder_.filePath(QStringLiteral("runtime")).toStdString();
    socket_ = QString::fromStdString(runtime_) +
              QStringLiteral("/kelvo-cipher-%1.socket").arg(geteuid());
    environment_ = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"XDG_RUNTIME_DIR", runtime_},
        {"XDG_CONFIG_HOME", folder_.filePath(QStringLiteral("config")).toStdString()},
    };
  }

  void TearDown() override {
    if (first_ > 0) {
      kill(first_, SIGKILL);
      waitpid(first_, nullptr, 0);
    }
  }

  void startFirst() {
    first_ = fork();
    if (first_ == 0) {
      for (const auto& [name, value] : environment_) {
        setenv(name.c_str(), value->c_str(), 1);
      }
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      char program[] = KELVO_CIPHER_PATH;
      char* const argv[] = {program, nullptr};
      execv(program, argv);
      _exit(127);
    }
    ASSERT_GT(first_, 0);
  }

  bool firstRunning() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(first_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Whether a window answers on the socket.
  bool windowAnswers() const {
    std::future<bool> handed = std::async(std::launch::async, [this] {
      SingleInstance probe(socket_);
      return probe.handOver({}, FileDirection::ByName, 1000);
    });
    return handed.get();
  }

  QTemporaryDir folder_;
  std::string runtime_;
  QString socket_;
  std::map<std::string, std::optional<std::string>> environment_;
  pid_t first_ = -1;
};

TEST_F(TwoStarts, TheSecondHandsItsFileOverAndExits) {
  startFirst();
  ASSERT_TRUE(spinUntil([&] { return windowAnswers() || !firstRunning(); }, 30000));
  ASSERT_TRUE(firstRunning());
  const std::string file = folder_.filePath(QStringLiteral("a.txt")).toStdString();
  const ProgramRun second =
      RunProgram({KELVO_CIPHER_PATH, file}, environment_, std::chrono::seconds(2));
  EXPECT_EQ(second.code, 0) << "the second start did not end with 0 within 2 s: " << second.err;
  const ProgramRun third =
      RunProgram({KELVO_CIPHER_PATH, "--decrypt", file}, environment_, std::chrono::seconds(2));
  EXPECT_EQ(third.code, 0) << third.err;
  EXPECT_TRUE(firstRunning());
}

TEST_F(TwoStarts, AStartAfterAWindowWasKilledBecomesTheWindow) {
  ASSERT_TRUE(leaveStaleSocket(socket_));
  EXPECT_FALSE(windowAnswers());
  startFirst();
  ASSERT_TRUE(spinUntil([&] { return windowAnswers() || !firstRunning(); }, 30000));
  EXPECT_TRUE(firstRunning());
  const ProgramRun second =
      RunProgram({KELVO_CIPHER_PATH, "x.crypt"}, environment_, std::chrono::seconds(2));
  EXPECT_EQ(second.code, 0) << second.err;
}

}  // namespace
}  // namespace kelvo::host::test
