// The shape every small form of the application shares: a title line, one
// or more captioned one-line fields each with an error line below, and a
// row of "Отмена" / "ОК" at the bottom right. Fields that hold secrets are
// overwritten before they are emptied.
#pragma once

#include <functional>
#include <initializer_list>

#include <QString>

class QDialog;
class QObject;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace kelvo::app {

// A captioned one-line field with its error line below. The texts given
// are set once: a form whose texts follow the interface language sets them
// again (the caption, the field's accessible name, the window title, the
// title line) in its own i18n::retranslated binding.
struct FormField {
  QString label;
  QLabel* caption = nullptr;  // null for a field without a caption
  QLineEdit* edit = nullptr;
  QLabel* error = nullptr;
};

// Names `dialog` `objectName`, gives it `title` as its window title and
// accessible name, makes it modal and returns its column, with the margins
// and spacing every form has.
QVBoxLayout* setUpFormDialog(QDialog* dialog, const QString& title, const char* objectName);

// Adds the form's title line (objectName `objectName`) to `layout`.
QLabel* addFormTitle(QWidget* owner, QVBoxLayout* layout, const QString& title,
                     const char* objectName);

// Adds a captioned field with its error line to `layout`: the line edit is
// named `objectName`, its error line `objectName` + "Error"; a hidden field
// shows dots for what is typed. Typing hides the error line.
FormField addFormField(QWidget* owner, QVBoxLayout* layout, const QString& label,
                       const char* objectName, int maxLength, bool hidden);

// Adds a one-line field with its error line but no caption above it (the
// field's accessible name says what it asks for): the line edit is named
// `objectName`, its error line `objectName` + "Error"; a hidden field shows
// dots for what is typed. Typing hides the error line.
FormField addFormEntry(QWidget* owner, QVBoxLayout* layout, const QString& accessibleName,
                       const char* objectName, int maxLength, bool hidden);

// Shows `problem` under the field and focuses it.
void showFormFieldError(const FormField& field, const QString& problem);

// Overwrites and empties the field (an absent one is skipped) and hides its
// error line.
void wipeFormField(FormField& field);

// The buttons of the bottom row, named "cancelButton" and "okButton".
struct FormButtons {
  QPushButton* cancel = nullptr;
  QPushButton* ok = nullptr;
};

// Adds the right-aligned "Отмена" / "ОК" row to `layout`, its captions in
// the interface language (again after each change). Neither button is a
// default button: Enter in a field does not press them.
FormButtons addFormButtons(QWidget* owner, QVBoxLayout* layout);

// Enter in each of `fields` (nulls skipped) moves on to the next field, and
// in the last one runs `confirm`, as pressing "ОК" would.
void chainReturnKey(QObject* owner, std::initializer_list<QLineEdit*> fields,
                    std::function<void()> confirm);

}  // namespace kelvo::app
