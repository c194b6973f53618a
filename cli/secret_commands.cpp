// kelvo pin | puk | wipe-password | notepad-password: verify, change and,
// for the PIN and the notepad password, unblock with the PUK.
//   verify   asks for the secret
//   change   asks for the current value, then the new one
//   unblock  asks for the PUK, then the new value
// The token counts the tries and enforces the minimum length.

#include <cstdio>
#include <string>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "secret.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

// Only version 3 tokens have the trac buffer that a notepad password
// verification marks first.
constexpr uint32_t kTracBufferVersion = 3;

struct SecretKind {
  const char* command;
  const char* label;      // prompt for the current value (translated where used)
  const char* new_label;  // prompt for the new value
  uint32_t (*verify)(const char* text);
  uint32_t (*change)(const char* old_text, const char* new_text);
  uint32_t (*unblock)(const char* puk, const char* new_text);  // null: none
};

uint32_t VerifyPin(const char* pin) {
  return VerifyPIN(pin, 0);
}

uint32_t VerifyNotepad(const char* password) {
  uint32_t version = 0;
  GetCardVer(&version);
  return VerifyNotePas(password, version == kTracBufferVersion ? 1 : 0);
}

const SecretKind kKinds[] = {
    {"pin", QT_TRANSLATE_NOOP("Kelvo", "ПИН"), QT_TRANSLATE_NOOP("Kelvo", "Новый ПИН"), VerifyPin,
     ChangePIN, UnblockPIN},
    {"puk", "PUK", QT_TRANSLATE_NOOP("Kelvo", "Новый PUK"), VerifyPUK, ChangePUK, nullptr},
    {"wipe-password", QT_TRANSLATE_NOOP("Kelvo", "Пароль очистки"),
     QT_TRANSLATE_NOOP("Kelvo", "Новый пароль очистки"), VerifyErasePas, ChangeErasePas, nullptr},
    {"notepad-password", QT_TRANSLATE_NOOP("Kelvo", "Пароль блокнота"),
     QT_TRANSLATE_NOOP("Kelvo", "Новый пароль блокнота"), VerifyNotepad, ChangeNotePas,
     UnblockNotePas},
};

}  // namespace

int SecretCommand(const std::string& which, const Args& args) {
  const SecretKind* kind = nullptr;
  for (const SecretKind& k : kKinds) {
    if (which == k.command) {
      kind = &k;
    }
  }
  const std::string usage = "kelvo " + which +
                            (kind != nullptr && kind->unblock != nullptr
                                 ? " verify | change | unblock"
                                 : " verify | change");
  const std::string action = args.words.empty() ? "" : args.words[0];
  int secrets_fd = -1;
  if (kind == nullptr || !Expect(args, {"--secrets-fd"}, 1, 1, QString::fromStdString(usage)) ||
      !SecretsFd(args, false, &secrets_fd)) {
    return kExitUsage;
  }
  const bool known = action == "verify" || action == "change" ||
                     (action == "unblock" && kind->unblock != nullptr);
  if (!known) {
    Say(Kelvo::tr("Использование: %1"), {usage});
    return kExitUsage;
  }
  if (!ConnectOnlyToken()) {
    return kExitError;
  }
  SecretSource secrets(secrets_fd);
  Secret first;
  Secret second;
  uint32_t result = 0;
  QString done;
  const std::string label = Fill(Kelvo::tr(kind->label));
  const std::string new_label = Fill(Kelvo::tr(kind->new_label));
  if (action == "verify") {
    if (!secrets.Read(label, &first)) {
      return kExitError;
    }
    result = kind->verify(first.c_str());
    done = Kelvo::tr("Верно.");
  } else if (action == "change") {
    if (!secrets.Read(label, &first) || !secrets.ReadNew(new_label, &second)) {
      return kExitError;
    }
    result = kind->change(first.c_str(), second.c_str());
    done = Kelvo::tr("Изменено.");
  } else {
    if (!secrets.Read("PUK", &first) || !secrets.ReadNew(new_label, &second)) {
      return kExitError;
    }
    result = kind->unblock(first.c_str(), second.c_str());
    done = Kelvo::tr("Разблокировано, новое значение установлено.");
  }
  first.Wipe();
  second.Wipe();
  if (result != 0) {
    return ReportLastError();
  }
  Say(done);
  return kExitOk;
}

}  // namespace kelvo::cli
