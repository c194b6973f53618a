#include "notepad_table_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "def.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "notepad/notepad_format.h"
#include "notepad/notepad_rows.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// The line edit's own limit: the field sets none of its own, since "ОК"
// checks the length the notepad can store.
constexpr int kLineEditLimit = 32767;

constexpr char kEmptyName[] =
    QT_TRANSLATE_NOOP("kelvo::app::NotepadTableDialog", "Необходимо ввести имя таблицы!");

// The caption above a form field (the label whose buddy the field is).
QLabel* captionOf(const FormField& field) {
  const auto labels = field.edit->parentWidget()->findChildren<QLabel*>();
  for (QLabel* label : labels) {
    if (label->buddy() == field.edit) {
      return label;
    }
  }
  return nullptr;
}

}  // namespace

NotepadTableDialog::NotepadTableDialog(QWidget* parent) : QDialog(parent) {
  QVBoxLayout* layout = setUpFormDialog(this, QString(), "tableNameDialog");
  QLabel* heading = addFormTitle(this, layout, QString(), "tableNameTitle");
  field_ = addFormField(this, layout, tr("Имя таблицы"), "tableName", kLineEditLimit, false);

  const FormButtons buttons = addFormButtons(this, layout);
  i18n::retranslated(this, [this, heading, buttons] {
    const QString title = tr("Введите имя создаваемой Таблицы");
    setWindowTitle(title);
    setAccessibleName(title);
    heading->setText(title);
    field_.label = tr("Имя таблицы");
    field_.edit->setAccessibleName(field_.label);
    if (QLabel* caption = captionOf(field_)) {
      caption->setText(field_.label);
    }
    if (problem_ != nullptr && !field_.error->isHidden()) {
      field_.error->setText(problemText());
    }
    buttons.cancel->setText(tr("Отмена"));
    buttons.cancel->setAccessibleName(buttons.cancel->text());
    buttons.ok->setText(tr("ОК"));
    buttons.ok->setAccessibleName(buttons.ok->text());
  });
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
  problem_ = nullptr;
  if (typed.isEmpty()) {
    problem_ = kEmptyName;
  } else if (static_cast<size_t>(typed.toUtf8().size()) > notepad::kMaxLength) {
    problem_ = kRowTooLong;
  }
  if (problem_ != nullptr) {
    showFormFieldError(field_, problemText());
    return;
  }
  name_ = typed;
  done(QDialog::Accepted);
}

QString NotepadTableDialog::problemText() const {
  if (problem_ == kRowTooLong) {
    return QCoreApplication::translate("NotepadRows", problem_);
  }
  return problem_ == nullptr ? QString() : tr(problem_);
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
