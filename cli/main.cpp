// kelvo: the Kelvo token from the command line, for people who script.

#include <cstdio>
#include <cstring>
#include <string>

#include "args.h"
#include "commands.h"
#include "signals.h"

namespace {

// One literal serves help, on standard output with success, and a call that matches no command, on
// standard error with the usage code. Scripts rely on the order of secrets given here, so it must
// match the order in which the commands read them: for pin change, SecretCommand reads the current
// value, then the new one; for pin unblock, the PUK, then the new value. Nothing derives this text
// from the dispatch in main, so a new command, option or secret has to be added here by hand.
constexpr char kUsage[] =
    "Использование: kelvo КОМАНДА [параметры]\n"
    "\n"
    "Команды:\n"
    "  readers                      считыватели PC/SC и есть ли в них носитель Келво\n"
    "  info                         серийный номер, версия и состояние PUK носителя\n"
    "  encrypt [РЕЖИМ]              зашифровать текст со стандартного ввода (вывод: шестн. текст)\n"
    "  decrypt [РЕЖИМ]              расшифровать шестн. текст со стандартного ввода\n"
    "  encrypt-file ВХОД ВЫХОД [--fast] [РЕЖИМ]\n"
    "                               зашифровать файл (--fast: ускоренный режим, менее защищён)\n"
    "  decrypt-file ВХОД ВЫХОД [РЕЖИМ]\n"
    "                               расшифровать файл\n"
    "  groups list                  группы носителя: роль и имя через табуляцию\n"
    "  groups create ИМЯ            создать группу (носитель станет её администратором)\n"
    "  groups rename ИМЯ НОВОЕ      переименовать группу\n"
    "  groups rekey ИМЯ             новая парольная фраза и ключ группы (администратор)\n"
    "  groups delete ИМЯ            удалить группу\n"
    "  groups request               запрос на вступление в группу (на стандартный вывод)\n"
    "  groups invite ИМЯ            приглашение по запросу со стандартного ввода\n"
    "  groups accept ИМЯ            принять приглашение со стандартного ввода под именем ИМЯ\n"
    "  pin verify|change|unblock    проверить, сменить ПИН; разблокировать его PUK-ом\n"
    "  puk verify|change            проверить, сменить PUK\n"
    "  wipe-password verify|change  проверить, сменить пароль очистки\n"
    "  notepad-password verify|change|unblock\n"
    "                               проверить, сменить, разблокировать пароль блокнота\n"
    "  wipe [--puk] [--yes]         удалить все ключи и группы носителя\n"
    "  dubl export ВЫХОД            сохранить данные для дублирования в файл\n"
    "  dubl import ВХОД [--yes]     очистить носитель и записать в него данные дублирования\n"
    "  dubl copy [--yes]            дублировать первый найденный носитель во второй\n"
    "  help                         эта справка\n"
    "  --version                    версия программы\n"
    "\n"
    "РЕЖИМ: --mode self (для себя, по умолчанию) | --mode p2p (точка-точка) |\n"
    "       --mode group --group ИМЯ (группа)\n"
    "\n"
    "Секреты (ПИН, PUK, пароли, парольные фразы) никогда не берутся из командной строки.\n"
    "Они запрашиваются без эха на терминале или читаются из дескриптора --secrets-fd N:\n"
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
    "  kelvo encrypt --secrets-fd 3 3<secrets.txt <message.txt >message.hex\n"
    "\n"
    "Коды выхода: 0 успех, 1 ошибка, 2 неверный вызов.\n";

// These words must match the command names in the kKinds table behind SecretCommand. A name added
// only to that table is never looked up, since main falls through to the usage text; one added
// only here is passed on, finds no entry and ends with the usage code.
bool IsSecretCommand(const std::string& word) {
  return word == "pin" || word == "puk" || word == "wipe-password" || word == "notepad-password";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvo::cli;
  // Comes before any command, because OutputFile and the hidden prompt only register what a signal
  // has to undo: a temporary file to remove, terminal settings to restore.
  InstallSignalHandlers();
  const std::string command = argc >= 2 ? argv[1] : "";
  // The commands without parameters want exactly one argument. "kelvo info extra" has argc 3, so
  // it passes these branches by, goes through ParseArgs and, if that succeeds, matches no later
  // name and ends at the usage text.
  if (argc == 2 && command == "readers") {
    return ReadersCommand();
  }
  if (argc == 2 && command == "info") {
    return InfoCommand();
  }
  if (argc == 2 && command == "--version") {
    // Adjacent literals are joined at compile time, so KELVO_VERSION has to be a string literal.
    std::fputs("kelvo " KELVO_VERSION "\n", stdout);
    return kExitOk;
  }
  if (argc == 2 && (command == "help" || command == "--help")) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  Args args;
  // The argc test keeps a bare call away from the parser. Parsing comes before the name is
  // checked, so an unknown command with arguments that the parser rejects returns here, without
  // the usage text below.
  if (argc >= 2 && !ParseArgs(argc, argv, 2, &args)) {
    return kExitUsage;
  }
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
  // The word goes along because one function serves all these commands and finds its labels and
  // token calls by it.
  if (IsSecretCommand(command)) {
    return SecretCommand(command, args);
  }
  if (command == "wipe") {
    return WipeCommand(args);
  }
  if (command == "dubl") {
    return DublCommand(args);
  }
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
