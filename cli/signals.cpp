#include "signals.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace kelvo::cli {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// Read by the handler: written only with the signals blocked.
volatile sig_atomic_t terminal_fd = -1;
termios terminal_saved;
termios terminal_quiet;
volatile sig_atomic_t remove_file = 0;
char file_path[PATH_MAX];

void Handler(int signal_number);

void Install(int signal_number) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = Handler;
  sigfillset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// Only async-signal-safe calls: tcsetattr, unlink, sigaction, raise.
void Handler(int signal_number) {
  const int saved_errno = errno;
  const int fd = terminal_fd;
  if (fd >= 0) {
    tcsetattr(fd, TCSAFLUSH, &terminal_saved);
    // The typed line so far stays hidden; end it so the shell's prompt
    // starts on a fresh line.
    (void)!write(fd, "\n", 1);
  }
  if (remove_file != 0 && signal_number != SIGTSTP) {
    unlink(file_path);
  }
  // The signal's own action (end or stop the process), then, after a stop,
  // back to where the program was.
  signal(signal_number, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  Install(signal_number);
  if (fd >= 0) {
    tcsetattr(fd, TCSAFLUSH, &terminal_quiet);
  }
  errno = saved_errno;
}

// Runs `change` with the fatal signals blocked, so the handler never sees a
// half-written record.
template <typename Change>
void Guarded(Change change) {
  sigset_t block;
  sigset_t old;
  sigemptyset(&block);
  for (int s : kFatalSignals) {
    sigaddset(&block, s);
  }
  sigprocmask(SIG_BLOCK, &block, &old);
  change();
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  for (int s : kFatalSignals) {
    Install(s);
  }
  // A closed pipe gives EPIPE on write, handled like any write failure,
  // instead of ending the process with a temporary file left behind.
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  const rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

void SetTerminalToRestore(int fd, const termios& saved, const termios& quiet) {
  Guarded([&] {
    terminal_saved = saved;
    terminal_quiet = quiet;
    terminal_fd = fd;
  });
}

void ClearTerminalToRestore() {
  Guarded([] { terminal_fd = -1; });
}

void SetFileToRemove(const char* path) {
  Guarded([&] {
    std::strncpy(file_path, path, sizeof file_path - 1);
    file_path[sizeof file_path - 1] = '\0';
    remove_file = 1;
  });
}

void ClearFileToRemove() {
  Guarded([] { remove_file = 0; });
}

}  // namespace kelvo::cli
