#include "token_texts.h"

#include <QCoreApplication>
#include <QHash>

#include <iterator>

namespace kelvo::i18n {
namespace {

// Every text the token layer's GetError can give (logic/interface.cpp),
// exactly as it gives it. tests/i18n/token_texts_test.cpp asks the token
// layer for every code's text and finds each one here.
constexpr const char* kTexts[] = {
    QT_TRANSLATE_NOOP("TokenTexts", "OK"),
    QT_TRANSLATE_NOOP("TokenTexts", "Неизвестная ошибка."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Введённые данные имеют неверный формат."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Неверный пароль."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Пароль заблокирован."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Не удаётся создать файл. Возможно указан неверный путь."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Не удаётся записать данные в указаннный файл."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Указанный файл повреждён."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная "
                      "фраза/неверная группа/не тот носитель Келво."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Ошибка комуникации со считывателем."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Группа с данным именем не найдена на устройстве."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Группа с данным именем уже существует."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Достигнуто максимально возможное число групп на устройстве."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Устройство вернуло некорректный статус."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Целостность зашифрованного файла нарушена, расшифрование "
                      "невозможно."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Только Администратор группы может совершать данное действие."),
    QT_TRANSLATE_NOOP("TokenTexts",
                      "Ошибка: Невозможно считать список групп. Список групп повреждён."),
    QT_TRANSLATE_NOOP("TokenTexts", "Ошибка: Носитель занят другой программой."),
};

// The table's entry of each text, for the lookup.
const QHash<QString, const char*>& entries() {
  static const QHash<QString, const char*> table = [] {
    QHash<QString, const char*> made;
    for (const char* text : kTexts) {
      made.insert(QString::fromUtf8(text), text);
    }
    return made;
  }();
  return table;
}

}  // namespace

QString tokenText(const QString& russian) {
  const auto found = entries().constFind(russian);
  if (found == entries().constEnd()) {
    return russian;
  }
  return QCoreApplication::translate(kTokenTextContext, found.value());
}

QStringList tokenTexts() {
  QStringList texts;
  texts.reserve(static_cast<qsizetype>(std::size(kTexts)));
  for (const char* text : kTexts) {
    texts.append(QString::fromUtf8(text));
  }
  return texts;
}

}  // namespace kelvo::i18n
