#include "notepad_table_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "def.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "notepad/notepad_format.h"

namespace kelvo::app {

NotepadTableDialog::NotepadTableDialog(QWidget* parent) : QDialog(parent) {
  const QString title = QStringLiteral("Введите имя создаваемой Таблицы");
  setObjectName(QStringLiteral("tableNameDialog"));
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);

  auto* text = new QLabel(title, this);
  text->setObjectName(QStringLiteral("tableNameTitle"));
  text->setProperty("role", QStringLiteral("dialogTitle"));
  layout->addWidget(text);

  auto* caption = new QLabel(QStringLiteral("Имя таблицы"), this);
  caption->setProperty("role", QStringLiteral("fieldLabel"));
  layout->addWidget(caption);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("tableName"));
  field_->setAccessibleName(caption->text());
  field_->setMinimumWidth(360);
  caption->setBuddy(field_);
  layout->addWidget(field_);

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("tableNameError"));
  error_->setProperty("role", QStringLiteral("fieldError"));
  error_->hide();
  layout->addWidget(error_);
  connect(field_, &QLineEdit::textEdited, error_, &QLabel::hide);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAccessibleName(cancel->text());
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &NotepadTableDialog::reject);
  buttons->addWidget(cancel);
  auto* ok = new QPushButton(QStringLiteral("ОК"), this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(ok->text());
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &NotepadTableDialog::confirm);
  buttons->addWidget(ok);
  layout->addLayout(buttons);

  field_->setFocus();
}

NotepadTableDialog::~NotepadTableDialog() = default;

void NotepadTableDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  field_->setFocus();
}

void NotepadTableDialog::confirm() {
  const QString typed = field_->text();
  QString problem;
  if (typed.isEmpty()) {
    problem = QStringLiteral("Необходимо ввести имя таблицы!");
  } else if (static_cast<size_t>(typed.toUtf8().size()) > notepad::kMaxLength) {
    problem = QStringLiteral("Слишком длинный текст: не больше 65 535 байт");
  }
  if (!problem.isEmpty()) {
    error_->setText(problem);
    error_->show();
    field_->setFocus();
    return;
  }
  name_ = typed;
  done(QDialog::Accepted);
}

void NotepadTableDialog::reject() {
  name_.clear();
  QDialog::reject();
}

QCoro::Task<QString> NotepadTableDialog::askName(QWidget* parent) {
  QPointer<NotepadTableDialog> dialog = new NotepadTableDialog(parent);
  co_await openAndAwait(dialog);
  if (dialog.isNull()) {
    co_return QString();
  }
  const QString name = dialog->name();
  dialog->deleteLater();
  co_return name;
}

}  // namespace kelvo::app
