// Drives scripts/pcsc-env.sh from a test: a private pcscd with the vpcd
// driver, and virtual tokens provisioned with kelvo_vtoken and inserted into
// its two reader slots.
#ifndef TESTS_PCSC_PCSC_ENV_H
#define TESTS_PCSC_PCSC_ENV_H

#include <string>
#include <vector>

namespace kelvo::test {

class PcscEnv {
 public:
  static constexpr char kReader0[] = "Kelvo Virtual PCD 00 00";
  static constexpr char kReader1[] = "Kelvo Virtual PCD 00 01";

  // `port` is the first slot's TCP port, or 0 for a pcscd without readers.
  explicit PcscEnv(const std::string& name, int port);
  ~PcscEnv();
  PcscEnv(const PcscEnv&) = delete;
  PcscEnv& operator=(const PcscEnv&) = delete;

  bool started() const { return started_; }
  // Makes a new token state file with the given kelvo_vtoken init options;
  // returns its path.
  std::string Provision(const std::string& token, const std::string& options);
  // Puts the token into slot 0 or 1 with extra serve options.
  bool Insert(const std::string& token, const std::string& state, int slot,
              const std::string& serve_options = "");
  bool Remove(const std::string& token);
  // Waits until the serve process of a token has ended (by itself, as after
  // a card pulled by --remove-after, or after Stop) and forgets its PID file.
  // Unlike Remove it does not wait until pcscd shows the slot empty.
  bool AwaitGone(const std::string& token);
  // Stops a token's serve process (the card is removed) and waits until it
  // has ended, not for pcscd to notice.
  bool Stop(const std::string& token);
  // Restarts pcscd under the running tokens and waits until their cards are
  // back.
  bool Restart();
  // The log of a token's serve processes (each Insert appends to it).
  std::string TokenLog(const std::string& token) const;

 private:
  std::string dir_;
  int port_;
  bool started_ = false;
};

// The environment for a tool a test starts (kelvo): this process's, with the
// tool's language chosen explicitly, whatever the machine's locale. Russian:
// LC_ALL=C.UTF-8 (the C locales read as Russian) and no LANGUAGE; English:
// LANG=en_US.UTF-8 with no LANGUAGE, LC_ALL or LC_MESSAGES over it. Made
// before a fork, handed to execve in the child (which then allocates
// nothing).
class ToolEnvironment {
 public:
  enum class Language { kRussian, kEnglish };
  explicit ToolEnvironment(Language language = Language::kRussian);
  ToolEnvironment(const ToolEnvironment&) = delete;
  ToolEnvironment& operator=(const ToolEnvironment&) = delete;
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

// Runs a shell command; true on exit code 0.
bool Run(const std::string& command);

}  // namespace kelvo::test

#endif
