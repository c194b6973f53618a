// NotepadRecordColumnPage ("Шаблон записи"): the names and types of the
// record template's fields. The first field's type is fixed and it cannot be
// removed; "ОК" checks that no name is empty and stores the template when
// something changed.
#pragma once

#include <qcoro/qcorotask.h>

#include <vector>

#include "navigator.h"
#include "notepad/notepad_format.h"
#include "notepad/notepad_rows.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kelvo::app {

class FloatingButton;

class NotepadRecordColumnPage : public Page {
  Q_OBJECT
 public:
  explicit NotepadRecordColumnPage(notepad::NotepadRecord templateRecord,
                                   QWidget* parent = nullptr);
  ~NotepadRecordColumnPage() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The widgets of one template field's row.
  struct Row {
    QWidget* box = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* type = nullptr;      // none for the first field
    QToolButton* remove = nullptr;  // none for the first field
    QLabel* error = nullptr;
  };

  void backKey();
  void buildRows();
  void addRow(int index);
  void dropRows();
  void drawIcons();
  // The names in the boxes into the template.
  void takeNames();
  // Shows one of the row error texts (notepad_rows.h) under field `index`,
  // or hides its error line for a null `source`.
  void showError(int index, const char* source);
  void focusName(int index);

  void addField();
  void removeField(int index);
  void confirm();
  QCoro::Task<void> back();
  void leave();

  notepad::NotepadRecord template_;
  bool changed_ = false;
  bool busy_ = false;
  bool closed_ = false;
  std::vector<Row> rows_;

  RowList rowList_;
  FloatingButton* addButton_ = nullptr;
};

}  // namespace kelvo::app
