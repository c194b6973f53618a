#include "token_session.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "card_wire/token_layer.h"
#include "secret.h"
#include "texts.h"
#include "token_texts.h"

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
      return Fill(Kelvo::tr("Носитель Келво не найден."));
    case 124:
      return Fill(Kelvo::tr("Подключено несколько носителей Келво. Оставьте один."));
    case 130:
      return Fill(Kelvo::tr("Носитель занят другой программой."));
    case 0x8010002Eu:  // SCARD_E_NO_READERS_AVAILABLE
      return Fill(Kelvo::tr("Нет ни одного считывателя."));
    case 0x8010001Du:  // SCARD_E_NO_SERVICE
      return Fill(Kelvo::tr("Служба смарт-карт (pcscd) не запущена."));
    default: {
      char number[16];
      std::snprintf(number, sizeof number, "0x%08X", code);
      return Fill(Kelvo::tr("Ошибка подключения (код %1)."), {number});
    }
  }
}

std::string LastErrorMessage() {
  int32_t length = 0;
  GetError(nullptr, &length);
  std::vector<char> text(static_cast<std::size_t>(length > 0 ? length : 1));
  // The token layer's Russian text in the installed language.
  const QString russian =
      QString::fromUtf8(GetError(text.data(), &length) != 0 ? "Неизвестная ошибка." : text.data());
  return Fill(kelvo::i18n::tokenText(russian));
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
  if (!secrets.Read(Fill(Kelvo::tr("ПИН")), &pin)) {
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
  // A failed call leaves the caller with the 0 set above, unless GetCardVer wrote to it.
  if (GetCardVer(version) != 0) {
    ReportLastError();
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
