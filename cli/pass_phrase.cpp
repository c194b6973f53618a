#include "pass_phrase.h"

#include <unistd.h>

#include <cstdio>

namespace kelvo::cli {

bool ReadPassPhrase(SecretSource& secrets, const WorkMode& mode, bool encrypting,
                    Secret* phrase) {
  phrase->Wipe();
  if (mode.mode == 3) {
    return true;
  }
  if (!encrypting) {
    return secrets.Read("Парольная фраза (может быть пустой)", phrase, true, kMaxPassPhraseBytes);
  }
  if (!secrets.ReadNew("Парольная фраза (может быть пустой)", phrase, true,
                       kMaxPassPhraseBytes)) {
    return false;
  }
  if (phrase->empty() && isatty(STDERR_FILENO) == 1) {
    std::fputs("Внимание!!! Парольная фраза пустая.\n", stderr);
  }
  if (phrase->empty() && secrets.interactive() &&
      !ConfirmOnTerminal("Продолжить без парольной фразы?")) {
    std::fputs("Действие отменено.\n", stderr);
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
