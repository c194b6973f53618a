// For the benchmarks over a pcscd of their own: the folder of the running
// program, and its re-start inside a mount and network namespace of its own
// (scripts/pcsc-isolate.sh), where its pcscd and the readers' ports are
// private.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace kelvo::bench {

inline std::string ProgramDir() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// Re-starts the program `name` (in the program's own folder) with its
// arguments inside the namespace unless the environment variable `mark`
// says this run is already the one inside. Returns true in the run inside;
// false (with the reason on stderr) when the re-start could not be made.
inline bool EnterIsolation(int argc, char** argv, const char* mark, const char* name) {
  if (std::getenv(mark) != nullptr) {
    return true;
  }
  setenv(mark, "1", 1);
  std::vector<char*> args{const_cast<char*>(KELVO_SOURCE_DIR "/scripts/pcsc-isolate.sh")};
  std::string self = ProgramDir() + "/" + name;
  args.push_back(self.data());
  for (int i = 1; i < argc; ++i) {
    args.push_back(argv[i]);
  }
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::perror((std::string(name) + ": scripts/pcsc-isolate.sh").c_str());
  return false;
}

}  // namespace kelvo::bench
