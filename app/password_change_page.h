// PasswordChangePage: changes the PIN, the PUK, the wipe or the notepad
// password, or unblocks the PIN or the notepad password with the PUK.
// Three hidden fields (the current secret, the new one, its repetition) and
// the "OK" button; the button, or Enter in the third field, checks the
// fields and, when they are valid, sends the change to the token. Closes
// with "OK" after a successful change; the back arrow closes it with no
// result. The fields are emptied when the page goes.
#pragma once

#include <qcoro/qcorotask.h>

#include "def.h"
#include "navigator.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kelvo::app {

// What the page shows and says in one mode, in the interface language.
struct PasChangeTexts {
  QString title;
  QString currentName;  // the first field: the secret the token checks
  QString newName;      // the secret that gets the new value
  QString successText;
  QString newHint;  // the hint in the new value's fields
};
PasChangeTexts pasChangeTexts(PasChangeMode mode);

// The messages under the three fields for the typed texts; an empty text
// means the field is valid.
struct PasChangeErrors {
  QString current;
  QString fresh;
  QString repeat;
  bool valid() const { return current.isEmpty() && fresh.isEmpty() && repeat.isEmpty(); }
};
PasChangeErrors checkPasChangeFields(PasChangeMode mode, const QString& current,
                                     const QString& fresh, const QString& repeat);

class PasswordChangePage : public Page {
  Q_OBJECT
 public:
  explicit PasswordChangePage(PasChangeMode mode, QWidget* parent = nullptr);
  ~PasswordChangePage() override;

  PasChangeMode mode() const { return mode_; }
  void pageShown() override;

  // Checks the fields and, when they are valid, runs the change.
  QCoro::Task<void> PasswordChangeButPress();

 private:
  // Adds a field with its label above and its message below to `form`.
  // The captions and hints come from the page's binding to the interface
  // language.
  QLineEdit* addField(QVBoxLayout* form, const char* objectName, int maxLength, QLabel** error);
  bool showChecks();

  PasChangeMode mode_;
  PasChangeTexts texts_;
  bool busy_ = false;
  QLineEdit* current_ = nullptr;
  QLineEdit* fresh_ = nullptr;
  QLineEdit* repeat_ = nullptr;
  QLabel* currentError_ = nullptr;
  QLabel* freshError_ = nullptr;
  QLabel* repeatError_ = nullptr;
};

}  // namespace kelvo::app
