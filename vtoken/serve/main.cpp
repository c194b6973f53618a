// kelvo_vtoken: provisions virtual Kelvo tokens (state files) and serves them
// to pcscd through vpcd reader slots. See PrintHelp for the usage.
#include <cstdio>
#include <string>

#include "cli.h"
#include "commands.h"

int main(int argc, char** argv) {
  using namespace kelvo::vtoken::serve;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "init")
    return RunInit(argc, argv);
  if (command == "serve")
    return RunServe(argc, argv);
  if (command == "--version" && argc == 2) {
    std::fputs("kelvo_vtoken " KELVO_VERSION "\n", stdout);
    return kExitOk;
  }
  if (command == "help" || command == "--help" || command == "-h") {
    PrintHelp();
    return kExitOk;
  }
  if (command.empty()) {
    std::fputs("kelvo_vtoken: no command; see kelvo_vtoken --help\n", stderr);
  } else {
    std::fprintf(stderr, "kelvo_vtoken: unknown command \"%s\"; see kelvo_vtoken --help\n",
                 command.c_str());
  }
  return kExitUsage;
}
