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
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kUsage[] = "kelvo wipe [--puk] [--yes]";
constexpr uint32_t kLastVersionWithHostNoteClear = 4;
constexpr char kWarning[] = QT_TRANSLATE_NOOP(
    "Kelvo",
    "Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных "
    "сообщений с помощью данного экземпляра КЕЛВО будет невозможно!");

}  // namespace

int WipeCommand(const Args& args) {
  int secrets_fd = -1;
  if (!Expect(args, {"--puk", "--yes", "--secrets-fd"}, 0, 0, QString::fromLatin1(kUsage)) ||
      !SecretsFd(args, false, &secrets_fd)) {
    return kExitUsage;
  }
  uint32_t version = 0;
  if (!ConnectOnlyToken() || !CurrentVersion(&version)) {
    return kExitError;
  }
  if (!args.Has("--yes")) {
    Say(Kelvo::tr(kWarning));
    if (!ConfirmOnTerminal(Fill(Kelvo::tr("Очистить носитель?")))) {
      Say(Kelvo::tr("Действие отменено (без терминала подтвердите параметром --yes)."));
      return kExitError;
    }
  }
  SecretSource secrets(secrets_fd);
  if (version <= kLastVersionWithHostNoteClear && !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  const bool with_puk = args.Has("--puk");
  Secret secret;
  if (!secrets.Read(with_puk ? std::string("PUK") : Fill(Kelvo::tr("Пароль очистки")), &secret)) {
    return kExitError;
  }
  const uint32_t verified = with_puk ? VerifyPUK(secret.c_str()) : VerifyErasePas(secret.c_str());
  secret.Wipe();
  if (verified != 0 || CleanCard(static_cast<int32_t>(version)) != 0) {
    return ReportLastError();
  }
  Say(Kelvo::tr("Все данные с КЕЛВО удалены."));
  return kExitOk;
}

}  // namespace kelvo::cli
