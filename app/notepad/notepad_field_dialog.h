// The dialog that adds a field to a record: "Выберите имя и тип создаваемого
// поля", the name "Имя поля" (prefilled with "Поле №N", focused and
// selected) and the type, "Отмена" and "ОК".
#pragma once

#include <QDialog>
#include <QString>

#include "notepad/notepad_format.h"

class QComboBox;
class QLineEdit;

namespace kelvo::app {

class NotepadFieldDialog : public QDialog {
  Q_OBJECT
 public:
  // `number`: the new field's number, for the prefilled name.
  NotepadFieldDialog(QWidget* parent, int number);

  QString name() const;
  notepad::NotepadColumnType type() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int number_;
  QLineEdit* name_;
  QComboBox* type_;
};

}  // namespace kelvo::app
