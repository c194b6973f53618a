// kelvo info: serial number, version and PUK state of the attached token.

#include <cstdio>

#include "card_wire/token_layer.h"
#include "commands.h"
#include "token_session.h"

namespace kelvo::cli {

int InfoCommand() {
  if (!ConnectOnlyToken()) {
    return 1;
  }
  char serial[100] = {};
  uint32_t version = 0;
  uint8_t puk_issued = 0;
  if (GetSN(serial) != 0 || GetCardVer(&version) != 0 || GetPUKFlag(&puk_issued) != 0) {
    std::fprintf(stderr, "%s\n", LastErrorMessage().c_str());
    return 1;
  }
  std::printf("Серийный номер: %s\n", serial);
  std::printf("Версия: %u\n", version);
  std::printf("PUK: %s\n", puk_issued != 0 ? "заводской (смените его)" : "изменён");
  return 0;
}

}  // namespace kelvo::cli
