// The running kelvo_cipher keeps its memory to itself: started as a user
// starts it (here on Qt's offscreen platform, with a core file limit as
// large as this test may give it), it must soon after its start have no
// core file limit left, soft or hard, and another process of the same user
// must not be able to read its /proc/<pid>/environ (the kernel grants that
// by the same rule as reading the process's memory or attaching to it).
// Run as root, the test starts the host and the reading process both as the
// unprivileged user "nobody" for that, since root may read any process
// anyway.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr uid_t kNobody = 65534;

// In a child about to exec or read: becomes "nobody" when run as root.
bool becomeOrdinaryUser() {
  if (geteuid() != 0) {
    return true;
  }
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

enum class Access { Readable, Refused, Unknown };

std::ostream& operator<<(std::ostream& out, Access access) {
  switch (access) {
    case Access::Readable:
      return out << "readable";
    case Access::Refused:
      return out << "refused";
    case Access::Unknown:
      break;
  }
  return out << "not known (the check failed)";
}

// Whether another process of the user the host runs as can read `pid`'s
// environment (checked in a child of that user).
Access environmentAccess(pid_t pid) {
  const pid_t child = fork();
  if (child == 0) {
    if (!becomeOrdinaryUser()) {
      _exit(2);
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/environ";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      _exit(errno == EACCES || errno == EPERM ? 1 : 2);
    }
    char byte = 0;
    const ssize_t got = read(fd, &byte, 1);
    _exit(got == 1 ? 0 : (got < 0 && (errno == EACCES || errno == EPERM) ? 1 : 2));
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return Access::Unknown;
  }
  switch (WEXITSTATUS(status)) {
    case 0:
      return Access::Readable;
    case 1:
      return Access::Refused;
    default:
      return Access::Unknown;
  }
}

// The "Max core file size" line of /proc/<pid>/limits, blanks squeezed.
std::string coreLimitLine(pid_t pid) {
  std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(limits, line)) {
    if (line.starts_with("Max core file size")) {
      std::istringstream words(line);
      std::string word;
      std::string squeezed;
      while (words >> word) {
        squeezed += (squeezed.empty() ? "" : " ") + word;
      }
      return squeezed;
    }
  }
  return {};
}

// Whether the user the host is run as for the memory check can run the
// build (a private checkout may be closed to "nobody"): `kelvo_cipher
// --version`, which loads all its libraries, run as that user.
bool ordinaryUserCanRunTheHost() {
  if (geteuid() != 0) {
    return true;
  }
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (becomeOrdinaryUser()) {
      char program[] = KELVO_CIPHER_PATH;
      char version[] = "--version";
      char* const argv[] = {program, version, nullptr};
      execv(program, argv);
    }
    _exit(127);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class RunningHost : public ::testing::Test {
 protected:
  // Starts the host, as "nobody" when `asOrdinaryUser` and run as root,
  // with its preferences in a folder of its own.
  void start(bool asOrdinaryUser) {
    char pattern[] = "/tmp/kelvo_protection_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "config");
    std::filesystem::create_directories(folder_ / "runtime");
    std::filesystem::permissions(folder_ / "runtime", std::filesystem::perms::owner_all);
    const bool switchUser = asOrdinaryUser && geteuid() == 0;
    if (switchUser) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_)) {
        ASSERT_EQ(chown(entry.path().c_str(), kNobody, kNobody), 0);
      }
      ASSERT_EQ(chown(folder_.c_str(), kNobody, kNobody), 0);
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (switchUser && !becomeOrdinaryUser()) {
        _exit(126);
      }
      // The largest core file limit this test may give: the host has to
      // bring it down itself.
      rlimit core{};
      getrlimit(RLIMIT_CORE, &core);
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (folder_ / "runtime").c_str(), 1);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      char program[] = KELVO_CIPHER_PATH;
      char* const argv[] = {program, nullptr};
      execv(program, argv);
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (!folder_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  // Whether the host is still running (not ended, not a zombie).
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Polls `check` until it holds or the start-up time is over: before the
  // host's main runs (while the loader maps its libraries) the process is
  // still unprotected; the protection is its first step, so it must be seen
  // well within the start-up time. Then once more a little later, with the
  // window up.
  template <typename Check>
  void expectSoonAndAfter(Check check) {
    constexpr auto kStartLimit = std::chrono::seconds(20);
    const auto begin = std::chrono::steady_clock::now();
    while (!check(false) && std::chrono::steady_clock::now() - begin < kStartLimit) {
      ASSERT_TRUE(running()) << "kelvo_cipher ended during its start";
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(check(true));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(running());
    EXPECT_TRUE(check(true));
  }

  pid_t pid_ = -1;
  std::filesystem::path folder_;
};

TEST_F(RunningHost, HasNoCoreFileLimitLeft) {
  start(false);
  const std::string protectedLimit = "Max core file size 0 0 bytes";
  expectSoonAndAfter([&](bool report) {
    const std::string limit = coreLimitLine(pid_);
    if (report) {
      EXPECT_EQ(limit, protectedLimit);
    }
    return limit == protectedLimit;
  });
}

TEST_F(RunningHost, KeepsItsMemoryFromOtherProcessesOfItsUser) {
  if (!ordinaryUserCanRunTheHost()) {
    GTEST_SKIP() << "the user \"nobody\" cannot run " << KELVO_CIPHER_PATH;
  }
  start(true);
  expectSoonAndAfter([&](bool report) {
    // Between the fork and the exec the child that becomes the host has
    // just changed its user, which closes it too: only the program itself
    // counts.
    std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
    std::string name;
    std::getline(comm, name);
    const Access access = environmentAccess(pid_);
    if (report) {
      EXPECT_EQ(name, "kelvo_cipher");
      EXPECT_EQ(access, Access::Refused)
          << "another process of the same user can read the host's memory";
    }
    return name == "kelvo_cipher" && access == Access::Refused;
  });
}

// The check itself tells the two states apart: a process of that user that
// takes no such step is readable.
TEST(ProtectionCheck, SeesAnOrdinaryProcessAsReadable) {
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    if (becomeOrdinaryUser()) {
      execl("/bin/sleep", "sleep", "10", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  ASSERT_GT(sleeper, 0);
  Access access = Access::Unknown;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    // Readable once the exec has made it a process of that user.
    access = environmentAccess(sleeper);
    if (access == Access::Readable) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  EXPECT_EQ(access, Access::Readable);
}

}  // namespace
