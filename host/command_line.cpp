#include "command_line.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvo::host {

const char kUsage[] =
    "Использование: kelvo_cipher [--encrypt | --decrypt] [ФАЙЛ|ПАПКА...]\n"
    "\n"
    "Открывает окно Kelvo Cipher. Данные файлы после входа (ПИН носителя) попадают\n"
    "в режим файлов: файл .crypt расшифровывается, любой другой зашифровывается.\n"
    "Если окно уже открыто, файлы передаются ему, и оно выходит на передний план.\n"
    "\n"
    "Параметры:\n"
    "  --encrypt    зашифровать все данные файлы\n"
    "  --decrypt    расшифровать все данные файлы\n"
    "  --help       эта справка\n"
    "  --version    версия программы\n"
    "  --           дальше только файлы, даже если имя начинается с «-»\n"
    "\n"
    "Коды выхода: 0 успех, 1 открытое окно не отвечает, 2 неверный вызов.\n";

namespace {

std::string absolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

CommandLine invalid(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::Invalid;
  line.error = std::move(error);
  return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  bool directionGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (optionsEnded || word.empty() || word == "-" || word.front() != '-') {
      line.paths.push_back(absolutePath(std::string(word)));
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
    } else if (word == "--help" || word == "-h") {
      line.action = CommandLine::Action::Help;
    } else if (word == "--version") {
      line.action = CommandLine::Action::Version;
    } else if (word == "--encrypt" || word == "--decrypt") {
      const FileDirection direction =
          word == "--encrypt" ? FileDirection::Encrypt : FileDirection::Decrypt;
      if (directionGiven && direction != line.direction) {
        return invalid("kelvo_cipher: --encrypt и --decrypt вместе не задаются");
      }
      directionGiven = true;
      line.direction = direction;
    } else {
      return invalid("kelvo_cipher: неизвестный параметр " + std::string(word));
    }
  }
  if (line.action == CommandLine::Action::Run && directionGiven && line.paths.empty()) {
    return invalid("kelvo_cipher: для --encrypt и --decrypt нужны файлы");
  }
  return line;
}

}  // namespace kelvo::host
