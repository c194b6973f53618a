// The commands of the kelvo tool; each returns the process exit code.
#ifndef CLI_COMMANDS_H
#define CLI_COMMANDS_H

namespace kelvo::cli {

int ReadersCommand();
int InfoCommand();

}  // namespace kelvo::cli

#endif
