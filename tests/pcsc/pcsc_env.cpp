#include "pcsc_env.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace kelvo::test {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return out + "'";
}

}  // namespace

bool Run(const std::string& command) {
  const int status = std::system(command.c_str());
  if (status != 0) {
    std::cerr << "command failed (" << status << "): " << command << "\n";
  }
  return status == 0;
}

PcscEnv::PcscEnv(const std::string& name, int port) : port_(port) {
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
  if (!Run(Quote(Env("KELVO_VTOKEN")) + " init " + Quote(state) + " " + options + " >/dev/null")) {
    return {};
  }
  return state;
}

bool PcscEnv::Insert(const std::string& token, const std::string& state, int slot,
                     const std::string& serve_options) {
  return Run(Quote(Env("PCSC_ENV")) + " token " + Quote(dir_ + "/pcsc") + " " + token + " " +
             Quote(state) + " " + std::to_string(port_ + slot) + " " + serve_options +
             " >/dev/null");
}

bool PcscEnv::Remove(const std::string& token) {
  return Run(Quote(Env("PCSC_ENV")) + " untoken " + Quote(dir_ + "/pcsc") + " " + token);
}

}  // namespace kelvo::test
