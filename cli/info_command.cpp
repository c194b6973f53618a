// kelvo info: serial number, version and PUK state of the attached token.

#include <cstdio>
#include <string>

#include "card_wire/token_layer.h"
#include "commands.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {

int InfoCommand() {
  // No PIN is asked for: the command connects and reads, nothing more.
  if (!ConnectOnlyToken()) {
    return 1;
  }
  char serial[100] = {};
  uint32_t version = 0;
  uint8_t puk_issued = 0;
  // The chain stops at the first failing call, so no later token call comes before
  // LastErrorMessage, and no value is printed unless all three were read.
  if (GetSN(serial) != 0 || GetCardVer(&version) != 0 || GetPUKFlag(&puk_issued) != 0) {
    std::fprintf(stderr, "%s\n", LastErrorMessage().c_str());
    return 1;
  }
  Print(Kelvo::tr("Серийный номер: %1"), {serial});
  Print(Kelvo::tr("Версия: %1"), {std::to_string(version)});
  Print(Kelvo::tr("PUK: %1"),
        {Fill(puk_issued != 0 ? Kelvo::tr("заводской (смените его)") : Kelvo::tr("изменён"))});
  return 0;
}

}  // namespace kelvo::cli
