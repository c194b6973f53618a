// The column types a record field can have, as the notepad pages offer them:
// "Текст", "Ссылка" and "Скрытое", in that order in every type box.
#pragma once

#include <iterator>

#include "notepad/notepad_format.h"

class QComboBox;
class QString;
class QWidget;

namespace kelvo::app {

// The types in the order of the type boxes' entries.
inline constexpr notepad::NotepadColumnType kColumnTypes[] = {
    notepad::NotepadColumnType::TypeText, notepad::NotepadColumnType::TypeURL,
    notepad::NotepadColumnType::TypeSecret};
inline constexpr int kColumnTypeCount = static_cast<int>(std::size(kColumnTypes));

// The entry of `type` in a type box; the first one for a type not offered.
int columnTypeIndex(notepad::NotepadColumnType type);

// A type box ("Тип поля") listing the types, as high as the name box
// `nameBox` beside it.
QComboBox* columnTypeBox(QWidget* parent, const QString& objectName, const QWidget* nameBox);

}  // namespace kelvo::app
