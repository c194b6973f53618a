// Process-wide clean-up on fatal signals: the terminal's echo is restored
// and an unfinished output file is removed before the signal takes effect.
#ifndef CLI_SIGNALS_H
#define CLI_SIGNALS_H

#include <termios.h>

namespace kelvo::cli {

// Installs the handlers (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP), ignores
// SIGPIPE, and keeps the process from dumping core (memory holds secrets).
void InstallSignalHandlers();

// While set, a signal restores `saved` on the terminal `fd` first.
void SetTerminalToRestore(int fd, const termios& saved, const termios& quiet);
void ClearTerminalToRestore();

// While set, a signal removes this file (an output not yet complete).
void SetFileToRemove(const char* path);
void ClearFileToRemove();

}  // namespace kelvo::cli

#endif
