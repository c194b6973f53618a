// The commands of the kelvo tool; each returns the process exit code
// (args.h: 0 success, 1 error, 2 wrong call).
#ifndef CLI_COMMANDS_H
#define CLI_COMMANDS_H

#include "args.h"

namespace kelvo::cli {

int ReadersCommand();
int InfoCommand();
int EncryptCommand(const Args& args);
int DecryptCommand(const Args& args);
int EncryptFileCommand(const Args& args);
int DecryptFileCommand(const Args& args);
int GroupsCommand(const Args& args);
// `secret` is "pin", "puk", "wipe-password" or "notepad-password".
int SecretCommand(const std::string& secret, const Args& args);
int WipeCommand(const Args& args);
int DublCommand(const Args& args);

}  // namespace kelvo::cli

#endif
