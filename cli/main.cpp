// kelvo: the Kelvo token from the command line, for people who script.

#include <cstdio>
#include <cstring>
#include <string>

#include <QCoreApplication>

#include "args.h"
#include "commands.h"
#include "signals.h"
#include "texts.h"

namespace kelvo::cli {
namespace {

// The help, in the installed language: the call, the commands' table, the
// work modes, where the secrets come from, the exit codes. The man pages
// are made from it (cmake/KelvoManPage.cmake reads its layout: the "Usage:"
// line, the "Commands:" heading and the calls in the first column).

// One command of the table: the call (only those with placeholders to
// translate are marked) and what it does.
struct CommandRow {
  // Both fields pass through Kelvo::tr in CommandTable; a call without a translation, such as
  // "info", comes out as written.
  const char* call;
  const char* what;
};

// QT_TRANSLATE_NOOP only marks the literals, which keeps the table constexpr; the lookup happens
// when the help is built. Rows appear in this order. Nothing ties them to the branches in main, so
// a new command needs both a row and a branch.
constexpr CommandRow kCommands[] = {
    {"readers", QT_TRANSLATE_NOOP("Kelvo", "считыватели PC/SC и есть ли в них носитель Келво")},
    {"info", QT_TRANSLATE_NOOP("Kelvo", "серийный номер, версия и состояние PUK носителя")},
    {QT_TRANSLATE_NOOP("Kelvo", "encrypt [РЕЖИМ]"),
     QT_TRANSLATE_NOOP("Kelvo", "зашифровать текст со стандартного ввода (вывод: шестн. текст)")},
    {QT_TRANSLATE_NOOP("Kelvo", "decrypt [РЕЖИМ]"),
     QT_TRANSLATE_NOOP("Kelvo", "расшифровать шестн. текст со стандартного ввода")},
    {QT_TRANSLATE_NOOP("Kelvo", "encrypt-file ВХОД ВЫХОД [--fast] [РЕЖИМ]"),
     QT_TRANSLATE_NOOP("Kelvo", "зашифровать файл (--fast: ускоренный режим, менее защищён)")},
    {QT_TRANSLATE_NOOP("Kelvo", "decrypt-file ВХОД ВЫХОД [РЕЖИМ]"),
     QT_TRANSLATE_NOOP("Kelvo", "расшифровать файл")},
    {"groups list", QT_TRANSLATE_NOOP("Kelvo", "группы носителя: роль и имя через табуляцию")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups create ИМЯ"),
     QT_TRANSLATE_NOOP("Kelvo", "создать группу (носитель станет её администратором)")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups rename ИМЯ НОВОЕ"),
     QT_TRANSLATE_NOOP("Kelvo", "переименовать группу")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups rekey ИМЯ"),
     QT_TRANSLATE_NOOP("Kelvo", "новая парольная фраза и ключ группы (администратор)")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups delete ИМЯ"), QT_TRANSLATE_NOOP("Kelvo", "удалить группу")},
    {"groups request",
     QT_TRANSLATE_NOOP("Kelvo", "запрос на вступление в группу (на стандартный вывод)")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups invite ИМЯ"),
     QT_TRANSLATE_NOOP("Kelvo", "приглашение по запросу со стандартного ввода")},
    {QT_TRANSLATE_NOOP("Kelvo", "groups accept ИМЯ"),
     QT_TRANSLATE_NOOP("Kelvo", "принять приглашение со стандартного ввода под именем ИМЯ")},
    {"pin verify|change|unblock",
     QT_TRANSLATE_NOOP("Kelvo", "проверить, сменить ПИН; разблокировать его PUK-ом")},
    {"puk verify|change", QT_TRANSLATE_NOOP("Kelvo", "проверить, сменить PUK")},
    {"wipe-password verify|change",
     QT_TRANSLATE_NOOP("Kelvo", "проверить, сменить пароль очистки")},
    {"notepad-password verify|change|unblock",
     QT_TRANSLATE_NOOP("Kelvo", "проверить, сменить, разблокировать пароль блокнота")},
    {"wipe [--puk] [--yes]", QT_TRANSLATE_NOOP("Kelvo", "удалить все ключи и группы носителя")},
    {QT_TRANSLATE_NOOP("Kelvo", "dubl export ВЫХОД"),
     QT_TRANSLATE_NOOP("Kelvo", "сохранить данные для дублирования в файл")},
    {QT_TRANSLATE_NOOP("Kelvo", "dubl import ВХОД [--yes]"),
     QT_TRANSLATE_NOOP("Kelvo", "очистить носитель и записать в него данные дублирования")},
    {"dubl copy [--yes]",
     QT_TRANSLATE_NOOP("Kelvo", "дублировать первый найденный носитель во второй")},
    {"help", QT_TRANSLATE_NOOP("Kelvo", "эта справка")},
    {"--version", QT_TRANSLATE_NOOP("Kelvo", "версия программы")},
};

// The commands' table: calls from the third column, what they do from the
// 32nd; a call too long for that goes on a line of its own.
QString CommandTable() {
  // Counts the characters before the description, the two-space indent included.
  constexpr qsizetype kSecondColumn = 31;
  QString table;
  for (const CommandRow& row : kCommands) {
    QString line = QStringLiteral("  ") + Kelvo::tr(row.call);
    // At least two blanks must separate the columns. "wipe-password verify|change" has 27
    // characters: 2 + 27 + 2 = 31 just fits, while "notepad-password verify|change|unblock" with
    // 38 gives 42 and takes its own line. The translated call is measured, so the same row may
    // break in one language and not in another. QString counts a Cyrillic letter as one, where
    // UTF-8 bytes would count two and spoil the alignment.
    if (line.size() + 2 > kSecondColumn) {
      line += QLatin1Char('\n');
      line += QString(kSecondColumn, QLatin1Char(' '));
    } else {
      line = line.leftJustified(kSecondColumn, QLatin1Char(' '));
    }
    table += line + Kelvo::tr(row.what) + QLatin1Char('\n');
  }
  return table;
}

std::string Usage() {
  QString help = Kelvo::tr("Использование: kelvo КОМАНДА [параметры]") + QStringLiteral("\n\n");
  help += Kelvo::tr("Команды:") + QLatin1Char('\n');
  help += CommandTable() + QLatin1Char('\n');
  // Each tr call takes its whole paragraph as the lookup key, so changing even a space here leaves
  // existing translations unmatched until they are updated too.
  help += Kelvo::tr(
              "РЕЖИМ: --mode self (для себя, по умолчанию) | --mode p2p (точка-точка) |\n"
              "       --mode group --group ИМЯ (группа)") +
          QStringLiteral("\n\n");
  // The order of secrets listed here is a contract with scripts, and it must follow the order in
  // which the commands read them. Copy in dubl_command.cpp, for one, verifies the PIN, then reads
  // the source's PUK and the target's. Reordering those reads without this text would make scripts
  // hand over the wrong secret.
  help += Kelvo::tr(
              "Секреты (ПИН, PUK, пароли, парольные фразы) никогда не берутся из командной "
              "строки.\n"
              "Они запрашиваются без эха на терминале или читаются из дескриптора --secrets-fd "
              "N:\n"
              "по одному на строку, в таком порядке:\n"
              "  encrypt, encrypt-file          ПИН, парольная фраза (в режиме group её нет;\n"
              "                                 пустая строка — пустая фраза)\n"
              "  decrypt, decrypt-file          ПИН, парольная фраза (в режиме group её нет)\n"
              "  groups create|rekey|request|accept  ПИН, парольная фраза группы\n"
              "  groups list|rename|delete|invite    ПИН\n"
              "  pin|puk|wipe-password|notepad-password verify   секрет\n"
              "                             change   текущее значение, новое значение\n"
              "                             unblock  PUK, новое значение\n"
              "  wipe                           [ПИН, для носителей версии до 4], пароль очистки\n"
              "                                 (с --puk: PUK)\n"
              "  dubl export, dubl import       ПИН, PUK\n"
              "  dubl copy                      ПИН основного, PUK основного, PUK дубля\n"
              "На терминале новые значения спрашиваются дважды. Пример для сценария:\n"
              "  kelvo encrypt --secrets-fd 3 3<secrets.txt <message.txt >message.hex") +
          QStringLiteral("\n\n");
  // Repeats the values of kExitOk, kExitError and kExitUsage by hand; they have to change
  // together.
  help += Kelvo::tr("Коды выхода: 0 успех, 1 ошибка, 2 неверный вызов.") + QLatin1Char('\n');
  return Fill(help);
}

// These four words share one handler, which is given the word itself to tell them apart.
bool IsSecretCommand(const std::string& word) {
  return word == "pin" || word == "puk" || word == "wipe-password" || word == "notepad-password";
}

}  // namespace
}  // namespace kelvo::cli

int main(int argc, char** argv) {
  using namespace kelvo::cli;
  // Comes first so that the handlers are in place before Qt starts and before any command runs.
  InstallSignalHandlers();
  // Qt Core only, for the translations (no display, no event loop). It sees
  // the program's name alone: every argument is the tool's.
  int qt_argc = 1;
  // QCoreApplication keeps a reference to qt_argc, so the variable must outlive it; declared
  // earlier in the same scope, it is destroyed later.
  QCoreApplication application(qt_argc, argv);
  // Has to precede every message, those of ParseArgs included: text looked up before the
  // translations are installed stays in the source language.
  InstallLanguage();
  // Without arguments the command is empty, matches no branch and ends at the usage text with exit
  // code 2.
  const std::string command = argc >= 2 ? argv[1] : "";
  // The commands tested with argc == 2 take no arguments at all. "kelvo info x" skips its branch,
  // parses as a plain word and ends at the usage text.
  if (argc == 2 && command == "readers") {
    return ReadersCommand();
  }
  if (argc == 2 && command == "info") {
    return InfoCommand();
  }
  if (argc == 2 && command == "--version") {
    // The version is joined by literal concatenation, so KELVO_VERSION must be defined as a quoted
    // string.
    std::fputs("kelvo " KELVO_VERSION "\n", stdout);
    return kExitOk;
  }
  if (argc == 2 && (command == "help" || command == "--help")) {
    const std::string usage = Usage();
    std::fputs(usage.c_str(), stdout);
    return kExitOk;
  }
  Args args;
  // Parsing starts at index 2, after the program's name and the command. It runs before the
  // command is recognised, so "kelvo foo --bar" complains about the option, not about "foo".
  if (argc >= 2 && !ParseArgs(argc, argv, 2, &args)) {
    return kExitUsage;
  }
  // From here on args may still hold options or word counts that do not suit the command; main
  // leaves that to the handlers, as GroupsCommand and DublCommand do through Expect.
  if (command == "encrypt") {
    return EncryptCommand(args);
  }
  if (command == "decrypt") {
    return DecryptCommand(args);
  }
  if (command == "encrypt-file") {
    return EncryptFileCommand(args);
  }
  if (command == "decrypt-file") {
    return DecryptFileCommand(args);
  }
  if (command == "groups") {
    return GroupsCommand(args);
  }
  if (IsSecretCommand(command)) {
    return SecretCommand(command, args);
  }
  if (command == "wipe") {
    return WipeCommand(args);
  }
  if (command == "dubl") {
    return DublCommand(args);
  }
  // Reached by an unknown command, or by an argument-free one called with extra words. The help
  // goes to standard error here, so a script capturing standard output does not mistake it for a
  // result.
  std::fputs(Usage().c_str(), stderr);
  return kExitUsage;
}
