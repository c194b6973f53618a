// kelvo wipe: removes the token's keys and groups (CleanCard with the
// token's version). The token wipes only after the wipe password (or, with
// --puk, the PUK) was verified. Tokens up to version 4 have their notepad
// header overwritten by the host afterwards, which needs the PIN: for them
// the PIN is asked first.

#include <cstdio>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "secret.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kUsage[] = "kelvo wipe [--puk] [--yes]";
constexpr uint32_t kLastVersionWithHostNoteClear = 4;
constexpr char kWarning[] =
    "Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных "
    "сообщений с помощью данного экземпляра КЕЛВО будет невозможно!";

}  // namespace

int WipeCommand(const Args& args) {
  int secrets_fd = -1;
  if (!Expect(args, {"--puk", "--yes", "--secrets-fd"}, 0, 0, kUsage) ||
      !SecretsFd(args, false, &secrets_fd)) {
    return kExitUsage;
  }
  uint32_t version = 0;
  if (!ConnectOnlyToken() || !CurrentVersion(&version)) {
    return kExitError;
  }
  if (!args.Has("--yes")) {
    std::fprintf(stderr, "%s\n", kWarning);
    if (!ConfirmOnTerminal("Очистить носитель?")) {
      std::fputs("Действие отменено (без терминала подтвердите параметром --yes).\n", stderr);
      return kExitError;
    }
  }
  SecretSource secrets(secrets_fd);
  if (version <= kLastVersionWithHostNoteClear && !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  const bool with_puk = args.Has("--puk");
  Secret secret;
  if (!secrets.Read(with_puk ? "PUK" : "Пароль очистки", &secret)) {
    return kExitError;
  }
  const uint32_t verified = with_puk ? VerifyPUK(secret.c_str()) : VerifyErasePas(secret.c_str());
  secret.Wipe();
  if (verified != 0 || CleanCard(static_cast<int32_t>(version)) != 0) {
    return ReportLastError();
  }
  std::fputs("Все данные с КЕЛВО удалены.\n", stderr);
  return kExitOk;
}

}  // namespace kelvo::cli
