// kelvo encrypt / kelvo decrypt: a text from standard input through the
// token to standard output. The ciphertext is the token layer's hexadecimal
// text (the session key blob, then the enciphered bytes).

#include <cstdio>
#include <string>
#include <vector>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "pass_phrase.h"
#include "secret.h"
#include "text_io.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kEncryptUsage[] =
    QT_TRANSLATE_NOOP("Kelvo", "kelvo encrypt [--mode self|p2p|group] [--group ИМЯ] < текст");
constexpr char kDecryptUsage[] =
    QT_TRANSLATE_NOOP("Kelvo", "kelvo decrypt [--mode self|p2p|group] [--group ИМЯ] < шифртекст");

using MessageOp = uint32_t (*)(const char*, char*, uint32_t*, int32_t, const char*, const char*);

// Both calls of the two-pass sizing; `out` gets the text without its NUL.
uint32_t TwoPass(MessageOp op, const std::string& input, const WorkMode& mode,
                 const Secret& phrase, std::string* out) {
  const char* group = mode.mode == 3 ? mode.group.c_str() : nullptr;
  uint32_t size = 0;
  uint32_t result = op(input.c_str(), nullptr, &size, mode.mode, phrase.c_str_or_null(), group);
  if (result != 0) {
    return result;
  }
  std::vector<char> buffer(size + 1u, '\0');
  result = op(input.c_str(), buffer.data(), &size, mode.mode, phrase.c_str_or_null(), group);
  if (result == 0) {
    // The size counts the NUL.
    out->assign(buffer.data(), size > 0 ? size - 1 : 0);
  }
  WipeBytes(buffer.data(), buffer.size());
  return result;
}

int Run(const Args& args, bool encrypting) {
  WorkMode mode;
  int secrets_fd = -1;
  if (!Expect(args, {"--mode", "--group", "--secrets-fd"}, 0, 0,
              Kelvo::tr(encrypting ? kEncryptUsage : kDecryptUsage)) ||
      !ParseWorkMode(args, &mode) || !SecretsFd(args, true, &secrets_fd)) {
    return kExitUsage;
  }
  std::string input;
  if (!ReadStandardInput(&input)) {
    return kExitError;
  }
  if (!encrypting) {
    input = PastedHexText(input);
  }
  if (input.empty()) {
    Say(encrypting ? Kelvo::tr("Пустой текст: шифровать нечего.")
                   : Kelvo::tr("Пустой ввод: нет зашифрованного текста."));
    return kExitError;
  }
  if (input.find('\0') != std::string::npos) {
    Say(Kelvo::tr("Текст содержит нулевой байт; такой текст не шифруется."));
    return kExitError;
  }
  SecretSource secrets(secrets_fd);
  if (!ConnectOnlyToken() || !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  Secret phrase;
  if (!ReadPassPhrase(secrets, mode, encrypting, &phrase)) {
    return kExitError;
  }
  std::string output;
  const uint32_t result =
      TwoPass(encrypting ? EncryptMes : DecryptMes, input, mode, phrase, &output);
  phrase.Wipe();
  if (result != 0) {
    return ReportLastError();
  }
  bool printed = false;
  if (encrypting) {
    printed = PrintLine(output);
  } else {
    // The plaintext goes out exactly as it was encrypted.
    printed = WriteAll(1, output.data(), output.size());
    if (!printed) {
      Say(Kelvo::tr("Не удалось записать результат."));
    }
  }
  return printed ? kExitOk : kExitError;
}

}  // namespace

int EncryptCommand(const Args& args) {
  return Run(args, true);
}

int DecryptCommand(const Args& args) {
  return Run(args, false);
}

}  // namespace kelvo::cli
