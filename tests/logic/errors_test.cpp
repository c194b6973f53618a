// Error recording and the Russian messages of the last error.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "context.h"
#include "fake_token.h"

namespace {

// Fetches the text in two calls: a null buffer yields the size including the NUL, then a buffer of
// that size is filled. The NUL is cut off at the end so that the result compares equal to a plain
// literal.
std::string ErrorText() {
  int32_t length = 0;
  EXPECT_EQ(GetError(nullptr, &length), 0u);
  std::string text(static_cast<std::size_t>(length), '\0');
  EXPECT_EQ(GetError(text.data(), &length), 0u);
  EXPECT_EQ(static_cast<std::size_t>(length), std::strlen(text.c_str()) + 1);
  text.resize(static_cast<std::size_t>(length) - 1);
  return text;
}

const char kUnknown[] = "Неизвестная ошибка.";

TEST(GetError, MessagesLetterForLetter) {
  // The texts are compared byte for byte, so any change of wording or punctuation in a message has
  // to be made here as well.
  const std::pair<uint32_t, const char*> table[] = {
      {0, "OK"},
      {102, "Ошибка: Введённые данные имеют неверный формат."},
      {104, "Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу."},
      {107, "Ошибка: Неверный пароль."},
      {108, "Ошибка: Пароль заблокирован."},
      {109, "Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует."},
      {110, "Ошибка: Не удаётся создать файл. Возможно указан неверный путь."},
      {111, "Ошибка: Не удаётся записать данные в указаннный файл."},
      {112, "Ошибка: Указанный файл повреждён."},
      {113,
       "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
       "группа/не тот носитель Келво."},
      {114, "Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата."},
      {115, "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа."},
      {116, "Ошибка: Ошибка комуникации со считывателем."},
      {117, "Ошибка: Группа с данным именем не найдена на устройстве."},
      {118, "Ошибка: Группа с данным именем уже существует."},
      {119, "Ошибка: Достигнуто максимально возможное число групп на устройстве."},
      {120, "Ошибка: Устройство вернуло некорректный статус."},
      {121, "Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно."},
      {122, "Ошибка: Только Администратор группы может совершать данное действие."},
      {126, "Ошибка: Невозможно считать список групп. Список групп повреждён."},
      // Codes without a message of their own.
      {1, kUnknown},
      {3, kUnknown},
      {10, kUnknown},
      {101, kUnknown},
      {103, kUnknown},
      {105, kUnknown},
      {106, kUnknown},
      {123, kUnknown},
      {124, kUnknown},
      {125, kUnknown},
      {127, kUnknown},
      {0x8010002Eu, kUnknown},
      {0xFFFFFFFFu, kUnknown},
  };
  for (const auto& [code, message] : table) {
    SCOPED_TRACE(code);
    // SetError hands back the code it recorded, which lets callers return its result directly. No
    // reader record is needed, as these codes do not depend on a status word.
    EXPECT_EQ(SetError(code, nullptr), code);
    EXPECT_EQ(ErrorText(), message);
  }
}

// Code 5 is not recorded as such: it is replaced by a code chosen from the last status word in the
// reader record. 63 C0 has a code of its own, whereas 63 C1 falls to the general 120, as does 6A
// 82.
TEST(SetError, InterpretsTheStatusWordOfCode5) {
  const std::pair<const char*, uint32_t> table[] = {
      {"6A 83", 114}, {"63 C0", 113}, {"69 82", 104}, {"6A 82", 120}, {"63 C1", 120},
  };
  for (const auto& [sw, code] : table) {
    SCOPED_TRACE(sw);
    FakeToken fake;
    fake.Answer(sw);
    const uint8_t command[5] = {0x00, 0xA4, 0x04, 0x0C, 0x00};
    // The exchange must come first and use the same record, because it leaves there the status
    // word that SetError reads. Transmit itself reports just 5 for each of these answers.
    ASSERT_EQ(Transmit(command, 5, nullptr, nullptr, fake.reader()), 5u);
    EXPECT_EQ(SetError(5, fake.reader()), code);
    EXPECT_EQ(cur_context.error_code, code);
  }
  // Without a record the status word counts as 0.
  EXPECT_EQ(SetError(5, nullptr), 120u);
}

TEST(GetError, TooSmallBufferRecords106AndChangesNothing) {
  SetError(107, nullptr);
  int32_t needed = 0;
  ASSERT_EQ(GetError(nullptr, &needed), 0u);
  // The size counts bytes, not letters, plus one for the NUL; Cyrillic letters take more than one
  // byte in UTF-8.
  EXPECT_EQ(needed, static_cast<int32_t>(std::strlen("Ошибка: Неверный пароль.") + 1));

  std::string exact(static_cast<std::size_t>(needed), 'x');
  int32_t length = needed;
  EXPECT_EQ(GetError(exact.data(), &length), 0u);
  EXPECT_EQ(length, needed);
  EXPECT_STREQ(exact.c_str(), "Ошибка: Неверный пароль.");

  // The buffer really has the full size and only the stated length is one short, so a stray write
  // would show up as a changed 'x' instead of running past the end.
  std::string shorter(static_cast<std::size_t>(needed), 'x');
  length = needed - 1;
  EXPECT_EQ(GetError(shorter.data(), &length), 106u);
  EXPECT_EQ(length, needed - 1);
  EXPECT_EQ(shorter, std::string(static_cast<std::size_t>(needed), 'x'));
  EXPECT_EQ(cur_context.error_code, 106u);
  // The failed call has replaced 107 by 106, so the password message can no longer be fetched.
  EXPECT_EQ(ErrorText(), kUnknown);
}

TEST(GetError, OkTakesThreeBytes) {
  ClearError();
  EXPECT_EQ(cur_context.error_code, 0u);
  int32_t length = 0;
  EXPECT_EQ(GetError(nullptr, &length), 0u);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(ErrorText(), "OK");
}

// Two results are kept apart: the function returns an interpreted code, while GetLastErrorCode
// gives the raw outcome of the exchange. 6A 88 returns 117 with raw 5; an empty answer, lacking
// even a status word, returns 116 with raw 1.
TEST(GetLastErrorCode, ReportsTheGroupExchangeResult) {
  FakeToken fake;
  fake.Answer("6A 88");
  const uint8_t request[4] = {1, 2, 3, 4};
  uint8_t out[128];
  uint8_t length = sizeof out;
  EXPECT_EQ(APDU_CreateInviteGroup(fake.reader(), request, sizeof request, out, &length), 117u);
  EXPECT_EQ(GetLastErrorCode(), 5u);
  fake.Answer("");
  EXPECT_EQ(APDU_CreateRequestGroup(fake.reader(), request, sizeof request, out, &length), 116u);
  EXPECT_EQ(GetLastErrorCode(), 1u);
}

}  // namespace
