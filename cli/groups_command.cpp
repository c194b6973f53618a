// kelvo groups: the token's groups and the three-step joining exchange.
//   list                      one line per group: role, tab, name
//   create ИМЯ                asks for the group's pass phrase
//   rename ИМЯ НОВОЕ_ИМЯ
//   rekey ИМЯ                 a new pass phrase (administrator only)
//   delete ИМЯ
//   request                   asks for the pass phrase; prints the request
//   invite ИМЯ < запрос       prints the invitation
//   accept ИМЯ < приглашение  asks for the pass phrase
// Every subcommand verifies the PIN first: the token runs group commands
// only after it.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "args.h"
#include "card_wire/token_layer.h"
#include "commands.h"
#include "secret.h"
#include "text_io.h"
#include "texts.h"
#include "token_session.h"

namespace kelvo::cli {
namespace {

constexpr char kUsage[] = QT_TRANSLATE_NOOP(
    "Kelvo",
    "kelvo groups list | create ИМЯ | rename ИМЯ НОВОЕ_ИМЯ | rekey ИМЯ | delete ИМЯ |\n"
    "                    request | invite ИМЯ < запрос | accept ИМЯ < приглашение");

int Finish(uint32_t result, const QString& done) {
  if (result != 0) {
    return ReportLastError();
  }
  Say(done);
  return kExitOk;
}

int List() {
  uint64_t size = 0;
  if (GetGroupList(nullptr, &size) != 0) {
    return ReportLastError();
  }
  std::vector<uint8_t> list(size + 1, 0);
  if (GetGroupList(list.data(), &size) != 0) {
    return ReportLastError();
  }
  // Entries: attribute byte (1: administered here), name, zero byte.
  std::string lines;
  for (std::size_t at = 0; at + 1 < size;) {
    const char* name = reinterpret_cast<const char*>(&list[at + 1]);
    const std::size_t length = strnlen(name, size - at - 1);
    lines += Fill(list[at] == 1 ? Kelvo::tr("администратор") : Kelvo::tr("участник"));
    lines += '\t';
    lines.append(name, length);
    lines += '\n';
    at += length + 2;
  }
  if (!WriteAll(1, lines.data(), lines.size())) {
    Say(Kelvo::tr("Не удалось записать результат."));
    return kExitError;
  }
  return kExitOk;
}

using TextOp = uint32_t (*)(const char* first, const char* second, char* out, int32_t* size);

// The two calls of a text-producing exchange step, the text printed.
int PrintText(TextOp op, const char* first, const char* second) {
  int32_t size = 0;
  if (op(first, second, nullptr, &size) != 0) {
    return ReportLastError();
  }
  std::vector<char> text(static_cast<std::size_t>(size > 0 ? size : 1) + 1, '\0');
  if (op(first, second, text.data(), &size) != 0) {
    return ReportLastError();
  }
  return PrintLine(text.data()) ? kExitOk : kExitError;
}

uint32_t Request(const char* phrase, const char*, char* out, int32_t* size) {
  return CreateRequestForGroup(phrase, out, size);
}

uint32_t Invite(const char* name, const char* request, char* out, int32_t* size) {
  return CreateInviteForGroup(name, request, out, size);
}

bool ReadExchangeText(std::string* text) {
  if (!ReadStandardInput(text)) {
    return false;
  }
  *text = PastedHexText(*text);
  if (text->empty()) {
    Say(Kelvo::tr("Пустой ввод: ожидался текст запроса или приглашения."));
    return false;
  }
  return true;
}

}  // namespace

int GroupsCommand(const Args& args) {
  const std::string sub = args.words.empty() ? "" : args.words[0];
  struct Shape {
    const char* name;
    std::size_t words;  // with the subcommand
    bool reads_stdin;
  };
  static const Shape kShapes[] = {{"list", 1, false},   {"create", 2, false},
                                  {"rename", 3, false}, {"rekey", 2, false},
                                  {"delete", 2, false}, {"request", 1, false},
                                  {"invite", 2, true},  {"accept", 2, true}};
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes) {
    if (sub == s.name) {
      shape = &s;
    }
  }
  int secrets_fd = -1;
  if (shape == nullptr ||
      !Expect(args, {"--secrets-fd"}, shape->words, shape->words, Kelvo::tr(kUsage)) ||
      !SecretsFd(args, shape->reads_stdin, &secrets_fd)) {
    if (shape == nullptr) {
      Say(Kelvo::tr("Использование: %1"), {Fill(Kelvo::tr(kUsage))});
    }
    return kExitUsage;
  }
  std::string text;
  if (shape->reads_stdin && !ReadExchangeText(&text)) {
    return kExitError;
  }
  SecretSource secrets(secrets_fd);
  if (!ConnectOnlyToken() || !VerifyPinFrom(secrets)) {
    return kExitError;
  }
  const char* name = args.words.size() > 1 ? args.words[1].c_str() : nullptr;
  if (sub == "list") {
    return List();
  }
  if (sub == "rename") {
    return Finish(RenameGroup(name, args.words[2].c_str()), Kelvo::tr("Группа переименована."));
  }
  if (sub == "delete") {
    return Finish(DeleteGroup(name), Kelvo::tr("Группа удалена."));
  }
  if (sub == "invite") {
    return PrintText(Invite, name, text.c_str());
  }
  Secret phrase;
  const bool fresh = sub == "create" || sub == "rekey";
  const std::string label = Fill(Kelvo::tr("Парольная фраза группы"));
  if (!(fresh ? secrets.ReadNew(label, &phrase) : secrets.Read(label, &phrase))) {
    return kExitError;
  }
  if (sub == "create") {
    return Finish(CreateGroup(name, phrase.c_str()), Kelvo::tr("Группа создана."));
  }
  if (sub == "rekey") {
    return Finish(ChangePasPhrGroup(name, phrase.c_str()), Kelvo::tr("Ключ группы обновлён."));
  }
  if (sub == "request") {
    return PrintText(Request, phrase.c_str(), nullptr);
  }
  return Finish(AcceptInviteForGroup(text.c_str(), name, phrase.c_str()),
                Kelvo::tr("Приглашение принято."));
}

}  // namespace kelvo::cli
