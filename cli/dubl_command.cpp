// kelvo dubl: duplication of a token's keys and groups (not its secrets,
// which each token keeps, and not the notepad).
//   export ВЫХОД   PIN, PUK; writes the duplication text (mode 0600: it
//                  opens whatever the token enciphered)
//   import ВХОД    checks the whole text, then wipes the token and writes
//                  the text into it; PIN, PUK. An empty or malformed text
//                  is refused before the token is reached.
//   copy           from the token found first to the one other attached
//                  token, which is wiped once the source's whole blob was
//                  read; PIN and PUK of the source, then the PUK of the
//                  target
// import and copy destroy the receiving token's content: they ask for a
// confirmation unless --yes is given.

#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "output_file.h"
#include "secret.h"
#include "text_io.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kUsage[] =
    QT_TRANSLATE_NOOP("Kelvo", "kelvo dubl export ВЫХОД | import ВХОД [--yes] | copy [--yes]");
constexpr char kWarning[] = QT_TRANSLATE_NOOP(
    "Kelvo",
    "Внимание! Вся предыдущая информация с КЕЛВО, на который записывается дубликат, будет "
    "удалена!");

constexpr char kEmptyInput[] =
    QT_TRANSLATE_NOOP("Kelvo", "Файл не содержит данных дубликата. Носитель не изменён.");
constexpr char kMalformedInput[] = QT_TRANSLATE_NOOP(
    "Kelvo",
    "Введённые данные имеют неверный формат: файл не содержит полных данных дубликата "
    "(kelvo dubl export). Носитель не изменён.");

bool Confirmed(const Args& args) {
  if (args.Has("--yes")) {
    return true;
  }
  Say(Kelvo::tr(kWarning));
  if (ConfirmOnTerminal(Fill(Kelvo::tr("Продолжить?")))) {
    return true;
  }
  Say(Kelvo::tr("Действие отменено (без терминала подтвердите параметром --yes)."));
  return false;
}

int Export(SecretSource& secrets, const std::string& path) {
  if (!ConnectOnlyToken() || !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  Secret puk;
  if (!secrets.Read("PUK", &puk)) {
    return kExitError;
  }
  int32_t size = 0;
  uint32_t result = GetDublData(puk.c_str(), nullptr, &size);
  std::vector<char> text;
  if (result == 0) {
    text.assign(static_cast<std::size_t>(size > 0 ? size : 1) + 1, '\0');
    result = GetDublData(puk.c_str(), text.data(), &size);
  }
  puk.Wipe();
  if (result != 0) {
    return ReportLastError();
  }
  std::string line = text.data();
  line += '\n';
  WipeBytes(text.data(), text.size());
  OutputFile output;
  const bool saved =
      output.Open(path, 0600) && output.Write(line.data(), line.size()) && output.Commit();
  WipeBytes(line.data(), line.size());
  return saved ? kExitOk : kExitError;
}

// The text of a duplication file, overwritten when it goes: it opens
// whatever the token enciphered.
struct DublText {
  ~DublText() { WipeBytes(text.data(), text.size()); }
  std::string text;
};

int Import(SecretSource& secrets, const Args& args) {
  DublText text;
  {
    DublText read;
    if (!ReadWholeFile(args.words[1], &read.text)) {
      return kExitError;
    }
    text.text = PastedHexText(read.text);
  }
  // The token is wiped before the text goes in, so the text is proved whole
  // first, before the token is even reached: an empty file or a cut or
  // damaged text would leave an empty token.
  if (text.text.empty()) {
    Say(Kelvo::tr(kEmptyInput));
    return kExitError;
  }
  if (CheckDublData(text.text.c_str()) != 0) {
    Say(Kelvo::tr(kMalformedInput));
    return kExitError;
  }
  uint32_t version = 0;
  if (!ConnectOnlyToken() || !CurrentVersion(&version) || !Confirmed(args) ||
      !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  Secret puk;
  if (!secrets.Read("PUK", &puk)) {
    return kExitError;
  }
  // The token takes duplication data only when it holds no keys.
  uint32_t result = VerifyPUK(puk.c_str());
  bool wiped = false;
  if (result == 0) {
    result = CleanCard(static_cast<int32_t>(version));
    wiped = result == 0;
  }
  if (result == 0) {
    result = SetDublData(puk.c_str(), text.text.c_str());
  }
  puk.Wipe();
  if (result != 0) {
    ReportLastError();
    if (wiped) {
      Say(
          Kelvo::tr("Носитель очищен, но дубликат на него не записан: повторите импорт из того же "
                    "файла."));
    }
    return kExitError;
  }
  Say(Kelvo::tr("Дубликат записан."));
  return kExitOk;
}

int Copy(SecretSource& secrets, const Args& args) {
  uint32_t connected = ConnectToKelvo(nullptr, 0);
  if (connected != 0) {
    std::fprintf(stderr, "%s\n", ConnectMessage(connected).c_str());
    return kExitError;
  }
  connected = ConnectToSecondKelvo();
  if (connected == 123) {
    Say(Kelvo::tr("Второй носитель Келво не найден: подключите носитель для дубликата."));
    return kExitError;
  }
  if (connected != 0) {
    std::fprintf(stderr, "%s\n", ConnectMessage(connected).c_str());
    return kExitError;
  }
  char serial[16] = {};
  if (GetSN(serial) == 0) {
    Say(Kelvo::tr("Основной носитель: %1"), {serial});
  }
  if (!Confirmed(args) || !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  Secret source_puk;
  Secret target_puk;
  if (!secrets.Read(Fill(Kelvo::tr("PUK основного КЕЛВО")), &source_puk) ||
      !secrets.Read(Fill(Kelvo::tr("PUK дубля КЕЛВО")), &target_puk)) {
    return kExitError;
  }
  const uint32_t result = MakeDublCard(source_puk.c_str(), target_puk.c_str());
  source_puk.Wipe();
  target_puk.Wipe();
  if (result != 0) {
    return ReportLastError();
  }
  Say(Kelvo::tr("Дублирование КЕЛВО успешно завершено."));
  return kExitOk;
}

}  // namespace

int DublCommand(const Args& args) {
  const std::string sub = args.words.empty() ? "" : args.words[0];
  int secrets_fd = -1;
  bool shaped = false;
  if (sub == "export") {
    shaped = Expect(args, {"--secrets-fd"}, 2, 2, Kelvo::tr(kUsage));
  } else if (sub == "import") {
    shaped = Expect(args, {"--secrets-fd", "--yes"}, 2, 2, Kelvo::tr(kUsage));
  } else if (sub == "copy") {
    shaped = Expect(args, {"--secrets-fd", "--yes"}, 1, 1, Kelvo::tr(kUsage));
  } else {
    Say(Kelvo::tr("Использование: %1"), {Fill(Kelvo::tr(kUsage))});
  }
  if (!shaped || !SecretsFd(args, false, &secrets_fd)) {
    return kExitUsage;
  }
  SecretSource secrets(secrets_fd);
  if (sub == "export") {
    return Export(secrets, args.words[1]);
  }
  return sub == "import" ? Import(secrets, args) : Copy(secrets, args);
}

}  // namespace kelvo::cli
