/*
 * Asks for a table name and hands it to a waiting coroutine. askName opens the dialog and reads
 * name_ once it has finished; confirm fills name_ only after its checks, and reject empties it.
 * Since confirm refuses an empty name, an empty answer can only mean that no name was given.
 */
#include "notepad_table_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "def.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "notepad/notepad_format.h"

namespace kelvo::app {
namespace {

// The line edit's own limit: the field sets none of its own, since "ОК"
// checks the length the notepad can store.
constexpr int kLineEditLimit = 32767;

}  // namespace

NotepadTableDialog::NotepadTableDialog(QWidget* parent) : QDialog(parent) {
  const QString title = QStringLiteral("Введите имя создаваемой Таблицы");
  QVBoxLayout* layout = setUpFormDialog(this, title, "tableNameDialog");
  addFormTitle(this, layout, title, "tableNameTitle");
  field_ =
      addFormField(this, layout, QStringLiteral("Имя таблицы"), "tableName", kLineEditLimit, false);

  const FormButtons buttons = addFormButtons(this, layout);
  connect(buttons.cancel, &QPushButton::clicked, this, &NotepadTableDialog::reject);
  // "ОК" is the default button here: Enter in the field confirms the name.
  buttons.ok->setAutoDefault(true);
  buttons.ok->setDefault(true);
  connect(buttons.ok, &QPushButton::clicked, this, &NotepadTableDialog::confirm);

  field_.edit->setFocus();
}

NotepadTableDialog::~NotepadTableDialog() = default;

void NotepadTableDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  // Focus is set again at showing, after the constructor's request, so typing goes straight to the
  // field.
  field_.edit->setFocus();
}

void NotepadTableDialog::confirm() {
  const QString typed = field_.edit->text();
  QString problem;
  if (typed.isEmpty()) {
    problem = QStringLiteral("Необходимо ввести имя таблицы!");
  } else if (static_cast<size_t>(typed.toUtf8().size()) > notepad::kMaxLength) {
    problem = QStringLiteral("Слишком длинный текст: не больше 65 535 байт");
  }
  if (!problem.isEmpty()) {
    showFormFieldError(field_, problem);
    return;
  }
  // Stored before done(), which ends the wait in askName. The text is kept as typed, without
  // trimming.
  name_ = typed;
  done(QDialog::Accepted);
}

void NotepadTableDialog::reject() {
  name_.clear();
  QDialog::reject();
}

QCoro::Task<QString> NotepadTableDialog::askName(QWidget* parent) {
  // The parent owns the dialog and may be destroyed while it is open; the pointer then turns null
  // and the answer is empty.
  QPointer<NotepadTableDialog> dialog = new NotepadTableDialog(parent);
  co_await openAndAwait(dialog);
  if (dialog.isNull()) {
    co_return QString();
  }
  const QString name = dialog->name();
  // The name is copied out first; deletion is deferred because the dialog's own signal handling
  // may still be running.
  dialog->deleteLater();
  co_return name;
}

}  // namespace kelvo::app
