// The commands of kelvo_vtoken.
#ifndef VTOKEN_SERVE_COMMANDS_H
#define VTOKEN_SERVE_COMMANDS_H

namespace kelvo::vtoken::serve {

// argv[0] is the program, argv[1] the command name; each returns an exit code.
int RunInit(int argc, char** argv);
int RunServe(int argc, char** argv);
void PrintHelp();

}  // namespace kelvo::vtoken::serve

#endif
