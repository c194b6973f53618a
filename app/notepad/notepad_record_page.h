// NotepadRecordPage ("Запись"): one record's fields, edited on a copy. In
// ModeRecCreate editing is on from the start and the first field has the
// focus; in ModeRecEdit the app bar's edit button turns editing on and its
// delete button (after "Удалить запись?") deletes the record. Hidden values
// are shown with "Показать", links opened with "Перейти", any value copied
// with "Копировать"; fields are added through a dialog and removed with
// "Удалить". The page answers through RecordAnswer.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMetaType>
#include <QToolButton>

#include <vector>

#include "navigator.h"
#include "notepad/notepad_format.h"
#include "notepad/notepad_rows.h"

class QLabel;

namespace kelvo::app {

class FloatingButton;

// What the record page closes with. A null QVariant (the page went away)
// means Keep as well.
struct RecordAnswer {
  enum class Kind { Keep, Replace, Delete };
  Kind kind = Kind::Keep;
  notepad::NotepadRecord record;  // with Replace: the edited record, never empty
};

class NotepadRecordPage : public Page {
  Q_OBJECT
 public:
  NotepadRecordPage(notepad::NotepadRecord record, notepad::NotepadRecordMode mode,
                    QWidget* parent = nullptr);
  ~NotepadRecordPage() override;

  void pageShown() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The widgets of one field's row.
  struct Row {
    QWidget* box = nullptr;  // the whole row
    QLabel* name = nullptr;
    QWidget* value = nullptr;  // QLineEdit (hidden values) or QPlainTextEdit
    QToolButton* show = nullptr;
    QToolButton* openLink = nullptr;
    QToolButton* copy = nullptr;
    QToolButton* remove = nullptr;  // none for the first field
    QWidget* removeRoom = nullptr;  // the remove button, or an empty place
    QLabel* error = nullptr;
    bool shown = false;
  };

  void backKey();
  void buildRows();
  void addRow(int index);
  void dropRows();
  // Empties the boxes of hidden values.
  void dropSecrets();
  void setEditing(bool on);
  void drawIcons();
  void drawRowIcons(const Row& row);
  void focusValue(int index);
  // The text in field `index`'s value box.
  QString valueText(int index) const;
  // The values of the boxes into the edit copy.
  void takeValues();
  // Shows one of the row error texts (notepad_rows.h) under field `index`,
  // or hides its error line for a null `source`.
  void showError(int index, const char* source);

  void toggleShown(int index);
  void openLink(int index);
  void copyValue(int index);
  QCoro::Task<void> removeField(int index);
  QCoro::Task<void> addField();
  QCoro::Task<void> deleteRecord();
  QCoro::Task<void> confirm();
  QCoro::Task<void> back();
  void answer(RecordAnswer result);

  notepad::NotepadRecord edit_;
  notepad::NotepadRecordMode mode_;
  bool editing_ = false;
  bool changed_ = false;
  bool busy_ = false;
  bool closed_ = false;
  bool focusedOnce_ = false;
  std::vector<Row> rows_;

  QToolButton* editButton_ = nullptr;
  QToolButton* deleteButton_ = nullptr;
  RowList rowList_;
  FloatingButton* addButton_ = nullptr;
};

}  // namespace kelvo::app

Q_DECLARE_METATYPE(kelvo::app::RecordAnswer)
