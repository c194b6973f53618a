// Drives scripts/pcsc-env.sh from a test: a private pcscd with the vpcd
// driver, and virtual tokens provisioned with kelvo_vtoken and inserted into
// its two reader slots.
#ifndef TESTS_PCSC_PCSC_ENV_H
#define TESTS_PCSC_PCSC_ENV_H

#include <string>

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

 private:
  std::string dir_;
  int port_;
  bool started_ = false;
};

// Runs a shell command; true on exit code 0.
bool Run(const std::string& command);

}  // namespace kelvo::test

#endif
