/*
 * Translates a column type into its position in the type boxes and builds such a box.
 */
#include "notepad/notepad_column_types.h"

#include <QComboBox>
#include <QString>

#include <algorithm>

namespace kelvo::app {

int columnTypeIndex(notepad::NotepadColumnType type) {
  // TypeURL, for instance, is the second element and gives 1.
  const auto* found = std::find(std::begin(kColumnTypes), std::end(kColumnTypes), type);
  return found == std::end(kColumnTypes) ? 0 : static_cast<int>(found - std::begin(kColumnTypes));
}

QComboBox* columnTypeBox(QWidget* parent, const QString& objectName, const QWidget* nameBox) {
  auto* box = new QComboBox(parent);
  box->setObjectName(objectName);
  box->setAccessibleName(QStringLiteral("Тип поля"));
  box->setMinimumHeight(nameBox->sizeHint().height());
  // The captions must follow the order of kColumnTypes, because a box index is used directly as an
  // index into that array.
  for (const QString& typeName :
       {QStringLiteral("Текст"), QStringLiteral("Ссылка"), QStringLiteral("Скрытое")}) {
    box->addItem(typeName);
  }
  return box;
}

}  // namespace kelvo::app
