// kelvo: looks at the PC/SC readers and the attached Kelvo token.

#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

constexpr char kUsage[] =
    "Использование: kelvo КОМАНДА\n"
    "\n"
    "Команды:\n"
    "  readers   считыватели PC/SC и есть ли в них носитель Келво\n"
    "  info      серийный номер, версия и состояние PUK подключённого носителя\n"
    "  help      эта справка\n"
    "\n"
    "Коды выхода: 0 успех, 1 ошибка, 2 неверный вызов.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "readers") == 0) {
    return kelvo::cli::ReadersCommand();
  }
  if (argc == 2 && std::strcmp(argv[1], "info") == 0) {
    return kelvo::cli::InfoCommand();
  }
  if (argc == 2 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
