/*
 * Turns argv into a CommandLine and supplies the texts that answer the help option and a wrong
 * call. ParseCommandLine reads the words from left to right, and the first error ends it with a
 * fresh Invalid record that drops the paths gathered so far. ErrorText builds its message from
 * that record's problem and option. Nothing here prints or exits; the caller acts on the result.
 */
#include "command_line.h"

#include <QCoreApplication>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace kelvo::host {

namespace {

constexpr char kContext[] = "kelvo_cipher";

// The Russian text is both the lookup key and the fallback: with no translation installed, it
// comes back unchanged. The context must match the one in each QT_TRANSLATE_NOOP.
std::string translated(const char* russian) {
  return QCoreApplication::translate(kContext, russian).toStdString();
}

// Normalising is purely textual: "/a/b/../c" becomes "/a/c" without following links or needing the
// file to exist. On an error the path stays as given.
std::string absolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

CommandLine invalid(CommandLine::Problem problem, std::string option = {}) {
  CommandLine line;
  line.action = CommandLine::Action::Invalid;
  line.problem = problem;
  line.option = std::move(option);
  return line;
}

}  // namespace

std::string Usage() {
  return translated(QT_TRANSLATE_NOOP(
      "kelvo_cipher",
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
      "Коды выхода: 0 успех, 1 открытое окно не отвечает, 2 неверный вызов.\n"));
}

std::string ErrorText(const CommandLine& line) {
  switch (line.problem) {
    case CommandLine::Problem::None:
      break;
    case CommandLine::Problem::BothDirections:
      return translated(QT_TRANSLATE_NOOP(
          "kelvo_cipher", "kelvo_cipher: --encrypt и --decrypt вместе не задаются"));
    case CommandLine::Problem::UnknownOption: {
      // The option goes in as given, byte for byte.
      const std::string text =
          translated(QT_TRANSLATE_NOOP("kelvo_cipher", "kelvo_cipher: неизвестный параметр %1"));
      const std::size_t at = text.find("%1");
      // A translation that lost its "%1" still shows the option, appended after a space; otherwise
      // at + 2 skips the two marker characters.
      return at == std::string::npos ? text + " " + line.option
                                     : text.substr(0, at) + line.option + text.substr(at + 2);
    }
    case CommandLine::Problem::DirectionWithoutFiles:
      return translated(
          QT_TRANSLATE_NOOP("kelvo_cipher", "kelvo_cipher: для --encrypt и --decrypt нужны файлы"));
  }
  return {};
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  bool optionsEnded = false;
  bool directionGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // An empty word and a lone "-" count as paths, not options.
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
      // Repeating the same direction is accepted. It applies to the whole line wherever it stands:
      // "a --encrypt b" encrypts both.
      if (directionGiven && direction != line.direction) {
        return invalid(CommandLine::Problem::BothDirections);
      }
      directionGiven = true;
      line.direction = direction;
    } else {
      return invalid(CommandLine::Problem::UnknownOption, std::string(word));
    }
  }
  // Checked only after the loop, since files may follow the option. Help and Version need no
  // files, so "--encrypt --help" still shows the help.
  if (line.action == CommandLine::Action::Run && directionGiven && line.paths.empty()) {
    return invalid(CommandLine::Problem::DirectionWithoutFiles);
  }
  return line;
}

}  // namespace kelvo::host
