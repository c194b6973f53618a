#include "pcsc_env.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <thread>

#include "test_secrets.h"

extern char** environ;

namespace kelvo::test {
namespace {

// An unset variable reads like an empty one, so no null pointer reaches std::string.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Inside single quotes the shell expands nothing; an embedded quote closes the text, is escaped
// and reopens it, so a'b becomes 'a'\''b'. An empty text becomes '' and still counts as an
// argument.
std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

// A missing file gives an empty string, which the callers take as "no such process" or "no PID".
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// True while the process runs (a zombie left to a parent that does not reap
// it counts as ended).
bool Alive(const std::string& pid) {
  const std::string stat = ReadLine("/proc/" + pid + "/stat");
  // The process name before the state letter may itself contain ") ", so the last one counts: "12
  // (a) b) S 1" yields S.
  const std::size_t close = stat.rfind(") ");
  if (stat.empty() || close == std::string::npos || close + 2 >= stat.size()) {
    return false;
  }
  const char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

}  // namespace

bool Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::cerr << "command failed (" << status << "): " << command << "\n";
  }
  return status == 0;
}

namespace {

// Secrets that Provision's options do not set are the tests' own (easy to
// find when they leak), not the demo defaults, unless the test put others
// into the environment. They go through the environment, so a failed
// command's line, which Run prints, does not carry them. Variables already
// there are left alone, so once set this no longer changes the environment.
void UseTestSecrets() {
  using namespace secrets;
  setenv("KELVO_VTOKEN_PIN", kPin, 0);
  setenv("KELVO_VTOKEN_PUK", kPuk, 0);
  setenv("KELVO_VTOKEN_WIPE_PASSWORD", kWipePassword, 0);
  setenv("KELVO_VTOKEN_NOTEPAD_PASSWORD", kNotepadPassword, 0);
}

}  // namespace

PcscEnv::PcscEnv(const std::string& name, int port) : port_(port) {
  // Set before the test starts its threads: setenv beside a thread that
  // reads the environment (every Qt thread does as it starts) can crash it.
  UseTestSecrets();
  dir_ = Env("PCSC_TEST_DIR");
  if (dir_.empty()) {
    dir_ = std::filesystem::temp_directory_path().string() + "/kelvo_pcsc_tests";
  }
  dir_ += "/" + name;
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_ + "/tokens");
  started_ = Run(Quote(Env("PCSC_ENV")) + " start " + Quote(dir_ + "/pcsc") + " " +
                 (port == 0 ? std::string("none") : std::to_string(port)));
}

PcscEnv::~PcscEnv() {
  Run(Quote(Env("PCSC_ENV")) + " stop " + Quote(dir_ + "/pcsc"));
}

std::string PcscEnv::Provision(const std::string& token, const std::string& options) {
  const std::string state = dir_ + "/tokens/" + token + ".state";
  std::filesystem::remove(state);
  UseTestSecrets();
  if (!Run(Quote(Env("KELVO_VTOKEN")) + " init " + Quote(state) + " " + options +
           " >/dev/null")) {
    return {};
  }
  return state;
}

bool PcscEnv::Insert(const std::string& token, const std::string& state, int slot,
                     const std::string& serve_options) {
  // Each slot has its own port: with 36170 as the first, slot 1 is reached at 36171. The token
  // name is not quoted and must be a plain word.
  return Run(Quote(Env("PCSC_ENV")) + " token " + Quote(dir_ + "/pcsc") + " " + token + " " +
             Quote(state) + " " + std::to_string(port_ + slot) + " " + serve_options +
             " >/dev/null");
}

bool PcscEnv::Remove(const std::string& token) {
  return Run(Quote(Env("PCSC_ENV")) + " untoken " + Quote(dir_ + "/pcsc") + " " + token);
}

bool PcscEnv::AwaitGone(const std::string& token) {
  const std::string base = dir_ + "/pcsc/token-" + token;
  const std::string pid = ReadLine(base + ".pid");
  if (pid.empty()) {
    std::cerr << "token " << token << " was not inserted\n";
    return false;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() > limit) {
      std::cerr << "token " << token << " (" << pid << ") did not end\n";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Reached only once the process has ended; after a time-out both files stay, so a later call can
  // wait for the same PID again.
  std::filesystem::remove(base + ".pid");
  std::filesystem::remove(base + ".port");
  return true;
}

bool PcscEnv::Stop(const std::string& token) {
  const std::string pid = ReadLine(dir_ + "/pcsc/token-" + token + ".pid");
  // Only a running kelvo_vtoken is signalled, never a PID reused since.
  const std::string comm = ReadLine("/proc/" + pid + "/comm");
  if (!pid.empty() && Alive(pid) && comm == "kelvo_vtoken") {
    ::kill(static_cast<pid_t>(std::stol(pid)), SIGTERM);
  }
  // Also runs when nothing was signalled, so the files of a process that ended by itself are
  // cleared, and a token without a PID file gives false.
  return AwaitGone(token);
}

bool PcscEnv::Restart() {
  return Run(Quote(Env("PCSC_ENV")) + " restart " + Quote(dir_ + "/pcsc") + " 2>/dev/null");
}

std::string PcscEnv::TokenLog(const std::string& token) const {
  return dir_ + "/pcsc/token-" + token + ".log";
}

ToolEnvironment::ToolEnvironment(Language language) {
  const bool english = language == Language::kEnglish;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    const bool language_variable = name == "LANGUAGE" || name == "LC_ALL" ||
                                   (english && (name == "LC_MESSAGES" || name == "LANG"));
    if (!language_variable) {
      entries_.emplace_back(text);
    }
  }
  entries_.emplace_back(english ? "LANG=en_US.UTF-8" : "LC_ALL=C.UTF-8");
  for (std::string& entry : entries_) {
    pointers_.push_back(entry.data());
  }
  pointers_.push_back(nullptr);
}

}  // namespace kelvo::test
