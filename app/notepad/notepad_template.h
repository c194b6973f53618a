// The record template in the preference store ("defNoteRecord": a list of
// strings, one JSON text per field, in field order) and the JSON form of one
// field ("field_name", "field_value", "field_type" in that order).
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

#include "notepad/notepad_format.h"

namespace kelvo::app {

QJsonObject fieldToJson(const notepad::NotepadRecordField& field);
// Nothing when a key is missing or of the wrong kind, or "field_type" is not
// 1, 2 or 3.
std::optional<notepad::NotepadRecordField> fieldFromJson(const QJsonObject& object);

// The four built-in fields: "Название", "Комментарий" (text), "Ссылка"
// (link), "Скрытая информация" (hidden), all with empty values, named in
// the interface's language at the moment the record is made.
notepad::NotepadRecord builtInRecord();

// The template new records start from: the stored list, or the built-in
// record when the key is absent or holds an empty list. Nothing when an entry
// is not valid JSON or not a valid field (the action that asked does
// nothing).
std::optional<notepad::NotepadRecord> getDefaultRecord();

// Stores `record`'s fields as the template.
void storeDefaultRecord(const notepad::NotepadRecord& record);

}  // namespace kelvo::app
