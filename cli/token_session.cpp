#include "token_session.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "card_wire/token_layer.h"
#include "secret.h"

namespace kelvo::cli {
namespace {

// The command's hold on the token ends when the command does: exit, or a
// return from main. A tool killed while it holds the token lets pcscd end
// the transaction, and pcscd then resets the token, so nothing verified by
// the tool survives it.
void ReleaseAtExit() {
  ReleaseTokenFully();
}

// Holds the current token; prints why not on failure.
bool HoldCurrentToken(uint8_t keeps_session) {
  static const bool registered = std::atexit(ReleaseAtExit) == 0;
  (void)registered;
  if (HoldToken(keeps_session) != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

}  // namespace

std::string ConnectMessage(uint32_t code) {
  switch (code) {
    case 123:
      return "Носитель Келво не найден.";
    case 124:
      return "Подключено несколько носителей Келво. Оставьте один.";
    case 130:
      return "Носитель занят другой программой.";
    case 0x8010002Eu:  // SCARD_E_NO_READERS_AVAILABLE
      return "Нет ни одного считывателя.";
    case 0x8010001Du:  // SCARD_E_NO_SERVICE
      return "Служба смарт-карт (pcscd) не запущена.";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Ошибка подключения (код 0x%08X).", code);
      return text;
    }
  }
}

std::string LastErrorMessage() {
  int32_t length = 0;
  GetError(nullptr, &length);
  std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1));
  if (GetError(text.data(), &length) != 0) {
    return "Неизвестная ошибка.";
  }
  return text.data();
}

int ReportLastError() {
  std::fprintf(stderr, "%s\n", LastErrorMessage().c_str());
  return 1;
}

bool ConnectOnlyToken() {
  const uint32_t connected = ConnectToKelvo(nullptr, 1);
  if (connected != 0) {
    std::fprintf(stderr, "%s\n", ConnectMessage(connected).c_str());
    return false;
  }
  // From here to the end of the command no other program's command comes
  // between this one's: the command is one operation on the token.
  return HoldCurrentToken(0);
}

bool VerifyPinFrom(SecretSource& secrets) {
  // Nothing is verified yet: while the PIN is typed the token is free for
  // other programs, and taken again before the PIN goes to it.
  ReleaseTokenFully();
  Secret pin;
  if (!secrets.Read("ПИН", &pin)) {
    return false;
  }
  if (!HoldCurrentToken(0)) {
    pin.Wipe();
    return false;
  }
  // The desktop application never asks for the trac buffer mark.
  const uint32_t verified = VerifyPIN(pin.c_str(), 0);
  pin.Wipe();
  if (verified != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

bool CurrentVersion(uint32_t* version) {
  *version = 0;
  if (GetCardVer(version) != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
