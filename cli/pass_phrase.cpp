/*
 * Always starts from a wiped phrase, so group mode hands back an empty one; decryption reads it
 * once, while encryption goes through ReadNew.
 */
#include "pass_phrase.h"

#include <unistd.h>

#include <cstdio>

#include "texts.h"

namespace kelvo::cli {

bool ReadPassPhrase(SecretSource& secrets, const WorkMode& mode, bool encrypting,
                    Secret* phrase) {
  phrase->Wipe();
  if (mode.mode == 3) {
    return true;
  }
  const std::string label = Fill(Kelvo::tr("Парольная фраза (может быть пустой)"));
  if (!encrypting) {
    return secrets.Read(label, phrase, true, kMaxPassPhraseBytes);
  }
  if (!secrets.ReadNew(label, phrase, true, kMaxPassPhraseBytes)) {
    return false;
  }
  if (phrase->empty() && isatty(STDERR_FILENO) == 1) {
    Say(Kelvo::tr("Внимание!!! Парольная фраза пустая."));
  }
  // An empty phrase from a descriptor passes without this question; on the terminal, any answer
  // but yes cancels the encryption.
  if (phrase->empty() && secrets.interactive() &&
      !ConfirmOnTerminal(Fill(Kelvo::tr("Продолжить без парольной фразы?")))) {
    Say(Kelvo::tr("Действие отменено."));
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
