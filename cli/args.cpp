/*
 * Reads a kelvo command line in two stages: ParseArgs sorts argv into words and options known to
 * the tool as a whole, then Expect narrows them to what one command allows. SecretsFd and
 * ParseWorkMode take their values from the filled Args, so ParseArgs has to run before them. Each
 * check that fails prints its reason and returns false, leaving the exit code to the caller.
 */
#include "args.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "texts.h"

namespace kelvo::cli {
namespace {

bool TakesValue(const std::string& name) {
  return name == "--secrets-fd" || name == "--mode" || name == "--group";
}

bool IsFlag(const std::string& name) {
  return name == "--fast" || name == "--yes" || name == "--puk";
}

}  // namespace

std::string Args::Get(const char* name) const {
  const auto found = options.find(name);
  return found == options.end() ? std::string() : found->second;
}

bool ParseArgs(int argc, char** argv, int first, Args* args) {
  bool only_words = false;
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    // A lone "-", an empty argument and "-x" all count as words. After "--" everything does, so a
    // file named "--fast" can still be passed.
    if (only_words || word.size() < 2 || word.compare(0, 2, "--") != 0) {
      args->words.push_back(word);
      continue;
    }
    if (word == "--") {
      only_words = true;
      continue;
    }
    std::string value;
    // The first '=' splits: "--group=a=b" gives the name "--group" and the value "a=b".
    const std::size_t equals = word.find('=');
    const bool inline_value = equals != std::string::npos;
    if (inline_value) {
      value = word.substr(equals + 1);
      word.resize(equals);
    }
    // "--yes=1" fails this test and TakesValue too, so it is refused as unknown.
    if (IsFlag(word) && !inline_value) {
      args->options[word] = "";
    } else if (TakesValue(word)) {
      if (!inline_value) {
        if (i + 1 >= argc) {
          Say(Kelvo::tr("Параметру %1 нужно значение."), {word});
          return false;
        }
        // The next argument is taken whatever it looks like: "--group --fast" names a group
        // "--fast". A repeated option keeps its last value.
        value = argv[++i];
      }
      args->options[word] = value;
    } else {
      Say(Kelvo::tr("Неизвестный параметр %1."), {word});
      return false;
    }
  }
  return true;
}

bool Expect(const Args& args, std::initializer_list<const char*> allowed, std::size_t min_words,
            std::size_t max_words, const QString& usage) {
  for (const auto& [name, value] : args.options) {
    bool known = false;
    for (const char* a : allowed) {
      known = known || name == a;
    }
    if (!known) {
      Say(Kelvo::tr("Параметр %1 здесь не применяется."), {name});
      Say(Kelvo::tr("Использование: %1"), {Fill(usage)});
      return false;
    }
  }
  if (args.words.size() < min_words || args.words.size() > max_words) {
    Say(Kelvo::tr("Использование: %1"), {Fill(usage)});
    return false;
  }
  return true;
}

bool SecretsFd(const Args& args, bool stdin_taken, int* fd) {
  *fd = -1;
  if (!args.Has("--secrets-fd")) {
    return true;
  }
  const std::string text = args.Get("--secrets-fd");
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol accepts an empty text as 0 with *end at the terminator, hence the separate test. The
  // upper bound, 1048576, keeps the later cast to int exact and also catches strtol's overflow
  // result.
  if (text.empty() || *end != '\0' || value < 0 || value > 1 << 20) {
    Say(Kelvo::tr("--secrets-fd: ожидается номер дескриптора, а не «%1»."), {text});
    return false;
  }
  if (value == 1 || value == 2 || (value == 0 && stdin_taken)) {
    Say(Kelvo::tr("--secrets-fd %1: этот дескриптор занят командой."), {std::to_string(value)});
    return false;
  }
  if (fcntl(static_cast<int>(value), F_GETFD) == -1) {
    Say(Kelvo::tr("--secrets-fd %1: дескриптор не открыт."), {std::to_string(value)});
    return false;
  }
  *fd = static_cast<int>(value);
  return true;
}

bool ParseWorkMode(const Args& args, WorkMode* mode) {
  const std::string name = args.Has("--mode") ? args.Get("--mode") : "self";
  if (name == "self") {
    mode->mode = 1;
  } else if (name == "p2p") {
    mode->mode = 2;
  } else if (name == "group") {
    mode->mode = 3;
  } else {
    Say(Kelvo::tr("--mode: self, p2p или group, а не «%1»."), {name});
    return false;
  }
  mode->group = args.Get("--group");
  if (mode->mode == 3 && mode->group.empty()) {
    Say(Kelvo::tr("Режиму group нужна группа: --group ИМЯ."));
    return false;
  }
  // Has is tested, not emptiness, so "--group=" is refused here as well.
  if (mode->mode != 3 && args.Has("--group")) {
    Say(Kelvo::tr("--group применяется только с --mode group."));
    return false;
  }
  return true;
}

}  // namespace kelvo::cli
