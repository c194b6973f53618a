#include "notepad/notepad_template.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSettings>
#include <QStringList>
#include <QVariant>

#include "settings_store.h"

namespace kelvo::app {
namespace {

using notepad::NotepadColumnType;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;

// Writer and reader share these keys. Changing one makes templates already stored unreadable,
// since fieldFromJson rejects an object that lacks a key.
const QString kNameKey = QStringLiteral("field_name");
const QString kValueKey = QStringLiteral("field_value");
const QString kTypeKey = QStringLiteral("field_type");

// The enum's numeric value is what gets stored, so renumbering NotepadColumnType changes the
// meaning of saved templates.
int typeCode(NotepadColumnType type) {
  return static_cast<int>(type);
}

// `text` as a JSON string literal, quotes and escapes included.
QString jsonString(const QString& text) {
  // QJsonDocument takes an array or an object, not a bare string, so the text is wrapped in an
  // array to get Qt's escaping. The text a"b gives ["a\"b"], and cutting the first and last byte
  // leaves "a\"b".
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  // The array's brackets off: ["..."] -> "..."
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The compact JSON text of one field with its keys in the stored order
// (QJsonObject itself would sort them).
QString fieldText(const NotepadRecordField& field) {
  // All six arguments go into one arg() call, which replaces them in a single pass. Chained calls
  // would also replace a "%1" that a user typed into a name or value.
  return QStringLiteral("{\"%1\":%2,\"%3\":%4,\"%5\":%6}")
      .arg(kNameKey, jsonString(QString::fromStdString(field.name)), kValueKey,
           jsonString(QString::fromStdString(field.value)), kTypeKey,
           QString::number(typeCode(field.columnType)));
}

// The number is compared as a double, without rounding: 2 matches a type, 2.5 matches none. A
// string "2" or a missing key fails the isDouble test.
std::optional<NotepadColumnType> typeFromCode(const QJsonValue& value) {
  if (!value.isDouble()) {
    return std::nullopt;
  }
  const double code = value.toDouble();
  for (const NotepadColumnType type :
       {NotepadColumnType::TypeText, NotepadColumnType::TypeURL, NotepadColumnType::TypeSecret}) {
    if (code == typeCode(type)) {
      return type;
    }
  }
  return std::nullopt;
}

}  // namespace

QJsonObject fieldToJson(const NotepadRecordField& field) {
  return QJsonObject{{kNameKey, QString::fromStdString(field.name)},
                     {kValueKey, QString::fromStdString(field.value)},
                     {kTypeKey, typeCode(field.columnType)}};
}

// A missing key reads as an undefined value, which is not a string, so it is rejected like a wrong
// kind. Empty strings are accepted, and other keys in the object are ignored.
std::optional<NotepadRecordField> fieldFromJson(const QJsonObject& object) {
  const QJsonValue name = object.value(kNameKey);
  const QJsonValue value = object.value(kValueKey);
  if (!name.isString() || !value.isString()) {
    return std::nullopt;
  }
  const std::optional<NotepadColumnType> type = typeFromCode(object.value(kTypeKey));
  if (!type) {
    return std::nullopt;
  }
  NotepadRecordField field;
  field.name = name.toString().toStdString();
  field.value = value.toString().toStdString();
  field.columnType = *type;
  return field;
}

NotepadRecord builtInRecord() {
  const auto field = [](const QString& name, NotepadColumnType type) {
    NotepadRecordField result;
    result.name = name.toStdString();
    result.columnType = type;
    return result;
  };
  // The names are offered in the interface's language; once a record holds
  // them they are its data, stored and shown as they are.
  NotepadRecord record;
  record.fields = {
      field(QCoreApplication::translate("NotepadTemplate", "Название"),
            NotepadColumnType::TypeText),
      field(QCoreApplication::translate("NotepadTemplate", "Комментарий"),
            NotepadColumnType::TypeText),
      field(QCoreApplication::translate("NotepadTemplate", "Ссылка"), NotepadColumnType::TypeURL),
      field(QCoreApplication::translate("NotepadTemplate", "Скрытая информация"),
            NotepadColumnType::TypeSecret)};
  return record;
}

std::optional<NotepadRecord> getDefaultRecord() {
  const QSettings store;
  // An absent key yields an invalid QVariant, which converts to an empty list, so it takes the
  // same path as a stored empty list.
  const QStringList entries = store.value(kDefNoteRecordKey).toStringList();
  if (entries.isEmpty()) {
    return builtInRecord();
  }
  NotepadRecord record;
  for (const QString& entry : entries) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(entry.toUtf8(), &error);
    // A JSON array parses without error too, so the object test is needed as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      return std::nullopt;
    }
    std::optional<NotepadRecordField> field = fieldFromJson(document.object());
    if (!field) {
      return std::nullopt;
    }
    record.fields.push_back(std::move(*field));
  }
  return record;
}

// Entries follow the order of the fields, and the new list replaces the old one whole. A record
// without fields stores an empty list, so the next getDefaultRecord returns the built-in record
// rather than an empty one.
void storeDefaultRecord(const NotepadRecord& record) {
  QStringList entries;
  entries.reserve(static_cast<qsizetype>(record.fields.size()));
  for (const NotepadRecordField& field : record.fields) {
    entries.append(fieldText(field));
  }
  QSettings store;
  store.setValue(kDefNoteRecordKey, entries);
}

}  // namespace kelvo::app
