// The message lookup of the token layer: the Russian text of the last
// recorded error.

#include <cstring>
#include <iterator>

#include "context.h"
#include "result_codes.h"

using namespace kelvo;

namespace {

// Stands in for codes outside the table and for its null entries, so the lookup never hands back a
// null pointer.
constexpr const char kUnknownError[] = "Неизвестная ошибка.";

// Messages of the operation codes 102..130; null entries read as unknown.
constexpr const char* kOperationMessages[] = {
    /* 102 */ "Ошибка: Введённые данные имеют неверный формат.",
    /* 103 */ nullptr,
    /* 104 */ "Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу.",
    /* 105 */ nullptr,
    /* 106 */ nullptr,
    /* 107 */ "Ошибка: Неверный пароль.",
    /* 108 */ "Ошибка: Пароль заблокирован.",
    /* 109 */ "Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует.",
    /* 110 */ "Ошибка: Не удаётся создать файл. Возможно указан неверный путь.",
    /* 111 */ "Ошибка: Не удаётся записать данные в указаннный файл.",
    /* 112 */ "Ошибка: Указанный файл повреждён.",
    /* 113 */
    "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
    "группа/не тот носитель Келво.",
    /* 114 */ "Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата.",
    /* 115 */ "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа.",
    /* 116 */ "Ошибка: Ошибка комуникации со считывателем.",
    /* 117 */ "Ошибка: Группа с данным именем не найдена на устройстве.",
    /* 118 */ "Ошибка: Группа с данным именем уже существует.",
    /* 119 */ "Ошибка: Достигнуто максимально возможное число групп на устройстве.",
    /* 120 */ "Ошибка: Устройство вернуло некорректный статус.",
    /* 121 */ "Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно.",
    /* 122 */ "Ошибка: Только Администратор группы может совершать данное действие.",
    /* 123 */ nullptr,
    /* 124 */ nullptr,
    /* 125 */ nullptr,
    /* 126 */ "Ошибка: Невозможно считать список групп. Список групп повреждён.",
    /* 127 */ nullptr,
    /* 128 */ nullptr,
    /* 129 */ nullptr,
    /* 130 */ "Ошибка: Носитель занят другой программой.",
};
// Entry i belongs to code 102 + i, so a code without a text keeps its place as nullptr; dropping
// one would shift every later message.
constexpr uint32_t kFirstOperationMessage = 102;

// Returns a pointer to a constant text that the caller must not free.
const char* MessageOf(uint32_t code) {
  if (code == kOk) {
    return "OK";
  }
  // Code 107 gives index 5, the wrong-password text. A code below 102 wraps around in unsigned
  // arithmetic (5 becomes 4294967199), and the range test below turns it away before the table is
  // read.
  const uint32_t index = code - kFirstOperationMessage;
  if (code >= kFirstOperationMessage && index < std::size(kOperationMessages) &&
      kOperationMessages[index] != nullptr) {
    return kOperationMessages[index];
  }
  return kUnknownError;
}

}  // namespace

extern "C" {

uint32_t GetError(char* text, int32_t* length) {
  if (length == nullptr) {
    return kInvalidArgument;
  }
  const char* message = MessageOf(cur_context.error_code);
  // Counts UTF-8 bytes rather than characters, plus the NUL: "OK" needs 3, and a Cyrillic letter
  // takes two.
  const auto size = static_cast<int32_t>(std::strlen(message) + 1);
  if (text == nullptr) {
    *length = size;
    return kOk;
  }
  // The comparison is signed, so a negative capacity is refused too. Recording 106 replaces the
  // code being looked up, so ask for the size first with a null text.
  if (size > *length) {
    return SetError(kOutputTooSmall, nullptr);
  }
  std::memcpy(text, message, static_cast<std::size_t>(size));
  *length = size;
  return kOk;
}

// Reads last_error, which is separate from the cur_context.error_code that GetError translates.
uint32_t GetLastErrorCode(void) {
  return last_error;
}

}  // extern "C"
