/*
 * Maps column types to combo box entries by their position in kColumnTypes. The position is not
 * the stored type code: TypeSecret has code 3 but index 2. The names in the box builder must
 * therefore keep the array's order.
 */
#include "notepad/notepad_column_types.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QString>

#include <algorithm>

#include "ui_language.h"

namespace kelvo::app {

int columnTypeIndex(notepad::NotepadColumnType type) {
  const auto* found = std::find(std::begin(kColumnTypes), std::end(kColumnTypes), type);
  return found == std::end(kColumnTypes) ? 0 : static_cast<int>(found - std::begin(kColumnTypes));
}

QComboBox* columnTypeBox(QWidget* parent, const QString& objectName, const QWidget* nameBox) {
  auto* box = new QComboBox(parent);
  box->setObjectName(objectName);
  box->setMinimumHeight(nameBox->sizeHint().height());
  for (int i = 0; i < kColumnTypeCount; ++i) {
    // Entries start empty and get their text by index below, so a language change rewrites the
    // names without rebuilding the list or losing the selected entry.
    box->addItem(QString());
  }
  i18n::retranslated(box, [box] {
    box->setAccessibleName(QCoreApplication::translate("NotepadColumnTypes", "Тип поля"));
    // The entries in the order of kColumnTypes.
    static const char* const names[kColumnTypeCount] = {
        QT_TRANSLATE_NOOP("NotepadColumnTypes", "Текст"),
        QT_TRANSLATE_NOOP("NotepadColumnTypes", "Ссылка"),
        QT_TRANSLATE_NOOP("NotepadColumnTypes", "Скрытое")};
    for (int i = 0; i < kColumnTypeCount; ++i) {
      box->setItemText(i, QCoreApplication::translate("NotepadColumnTypes", names[i]));
    }
  });
  return box;
}

}  // namespace kelvo::app
