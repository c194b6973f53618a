#include "process_protection.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kelvo::host {

bool ProtectProcessMemory() {
  const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  const rlimit no_core = {0, 0};
  const bool no_core_file = setrlimit(RLIMIT_CORE, &no_core) == 0;
  return undumpable && no_core_file;
}

}  // namespace kelvo::host
