#include "dialog_form.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "card_utils.h"
#include "ui_language.h"

namespace kelvo::app {

QVBoxLayout* setUpFormDialog(QDialog* dialog, const QString& title, const char* objectName) {
  dialog->setObjectName(QLatin1String(objectName));
  dialog->setWindowTitle(title);
  dialog->setAccessibleName(title);
  dialog->setModal(true);
  // The theme gives form dialogs their surface and frame.
  dialog->setProperty("role", QStringLiteral("formDialog"));
  // Constructing the layout on the dialog installs it, and a widget holds one layout, so this runs
  // once per dialog.
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  return layout;
}

QLabel* addFormTitle(QWidget* owner, QVBoxLayout* layout, const QString& title,
                     const char* objectName) {
  auto* heading = new QLabel(title, owner);
  heading->setObjectName(QLatin1String(objectName));
  heading->setProperty("role", QStringLiteral("dialogTitle"));
  layout->addWidget(heading);
  return heading;
}

FormField addFormEntry(QWidget* owner, QVBoxLayout* layout, const QString& accessibleName,
                       const char* objectName, int maxLength, bool hidden) {
  FormField field;
  field.label = accessibleName;
  field.edit = new QLineEdit(owner);
  field.edit->setObjectName(QLatin1String(objectName));
  field.edit->setAccessibleName(accessibleName);
  field.edit->setMaxLength(maxLength);
  field.edit->setMinimumWidth(360);
  if (hidden) {
    field.edit->setEchoMode(QLineEdit::Password);
  }
  layout->addWidget(field.edit);
  field.error = new QLabel(owner);
  // The error line's name derives from the field's: "pin" gives "pinError".
  field.error->setObjectName(QLatin1String(objectName) + QStringLiteral("Error"));
  field.error->setProperty("role", QStringLiteral("fieldError"));
  field.error->hide();
  layout->addWidget(field.error);
  // textEdited fires for the user's typing but not for setText or clear, so an error stays until
  // the user changes the field.
  QObject::connect(field.edit, &QLineEdit::textEdited, field.error, &QLabel::hide);
  return field;
}

FormField addFormField(QWidget* owner, QVBoxLayout* layout, const QString& label,
                       const char* objectName, int maxLength, bool hidden) {
  // The caption comes first, so that it stands above the field and before
  // it in the focus chain.
  // Caption, field and error line sit close together, so that each caption
  // reads as its own field's; the form's spacing separates the groups.
  auto* group = new QVBoxLayout;
  group->setSpacing(4);
  layout->addLayout(group);
  auto* caption = new QLabel(label, owner);
  caption->setProperty("role", QStringLiteral("fieldLabel"));
  group->addWidget(caption);
  FormField field = addFormEntry(owner, group, label, objectName, maxLength, hidden);
  field.caption = caption;
  caption->setBuddy(field.edit);
  return field;
}

void showFormFieldError(const FormField& field, const QString& problem) {
  field.error->setText(problem);
  field.error->show();
  field.edit->setFocus();
}

void wipeFormField(FormField& field) {
  // addFormEntry sets edit and error together, so this one check covers both pointers.
  if (field.edit == nullptr) {
    return;
  }
  // The line edit keeps its own copy; overwrite it before dropping it.
  QString text = field.edit->text();
  field.edit->setText(QString(text.size(), QLatin1Char(' ')));
  field.edit->clear();
  wipeText(text);
  // Hidden explicitly, because the setText and clear above emit no textEdited.
  field.error->hide();
}

FormButtons addFormButtons(QWidget* owner, QVBoxLayout* layout) {
  FormButtons buttons;
  auto* row = new QHBoxLayout;
  row->addStretch();
  buttons.cancel = new QPushButton(owner);
  buttons.cancel->setObjectName(QStringLiteral("cancelButton"));
  buttons.cancel->setAutoDefault(false);
  row->addWidget(buttons.cancel);
  buttons.ok = new QPushButton(owner);
  buttons.ok->setObjectName(QStringLiteral("okButton"));
  buttons.ok->setAutoDefault(false);
  row->addWidget(buttons.ok);
  i18n::retranslated(owner, [cancel = buttons.cancel, ok = buttons.ok] {
    const QString cancelText = QCoreApplication::translate("kelvo::app::DialogForm", "Отмена");
    const QString okText = QCoreApplication::translate("kelvo::app::DialogForm", "ОК");
    cancel->setText(cancelText);
    cancel->setAccessibleName(cancelText);
    ok->setText(okText);
    ok->setAccessibleName(okText);
  });
  layout->addLayout(row);
  return buttons;
}

void chainReturnKey(QObject* owner, std::initializer_list<QLineEdit*> fields,
                    std::function<void()> confirm) {
  QLineEdit* previous = nullptr;
  for (QLineEdit* edit : fields) {
    if (edit == nullptr) {
      continue;
    }
    if (previous != nullptr) {
      QObject::connect(previous, &QLineEdit::returnPressed, edit, [edit] { edit->setFocus(); });
    }
    previous = edit;
  }
  if (previous != nullptr) {
    QObject::connect(previous, &QLineEdit::returnPressed, owner, std::move(confirm));
  }
}

}  // namespace kelvo::app
