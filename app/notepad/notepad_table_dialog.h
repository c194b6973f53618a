// The dialog that names a new table: "Введите имя создаваемой Таблицы", one
// field "Имя таблицы" (focused), "Отмена" and "ОК". "ОК" needs a name that
// is not empty and that the notepad can store (at most 65,535 bytes of
// UTF-8); "Отмена" answers an empty name.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QString>

#include "dialog_form.h"

namespace kelvo::app {

class NotepadTableDialog : public QDialog {
  Q_OBJECT
 public:
  explicit NotepadTableDialog(QWidget* parent);
  ~NotepadTableDialog() override;
  QString name() const { return name_; }

  // Opens the dialog over `parent` and completes with the entered name, or
  // an empty one.
  static QCoro::Task<QString> askName(QWidget* parent);

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void confirm();
  QString problemText() const;

  QString name_;
  FormField field_;
  // The source of the text the field's error line shows, if any.
  const char* problem_ = nullptr;
};

}  // namespace kelvo::app
