/*
 * Wraps the token layer's connection, PIN and version calls for the commands: each prints its own
 * failure to stderr and returns false, so callers only have to stop. A connection failure is
 * worded from its code, later failures from the token layer's last recorded error.
 */
#include "token_session.h"

#include <cstdio>
#include <vector>

#include "card_wire/token_layer.h"
#include "secret.h"

namespace kelvo::cli {

std::string ConnectMessage(uint32_t code) {
  switch (code) {
    case 123:
      return "Носитель Келво не найден.";
    case 124:
      return "Подключено несколько носителей Келво. Оставьте один.";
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
  // At least one zeroed char, so that data() is a valid, terminated string even when the reported
  // length is 0.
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
  return true;
}

bool VerifyPinFrom(SecretSource& secrets) {
  Secret pin;
  if (!secrets.Read("ПИН", &pin)) {
    return false;
  }
  // The desktop application never asks for the trac buffer mark.
  const uint32_t verified = VerifyPIN(pin.c_str(), 0);
  // Wiped before the result is looked at, so both outcomes drop the PIN.
  pin.Wipe();
  if (verified != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

bool CurrentVersion(uint32_t* version) {
  *version = 0;
  // A failed call leaves the caller with the 0 set above, unless GetCardVer wrote to it.
  if (GetCardVer(version) != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
