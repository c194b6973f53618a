/*
 * Builds a modal dialog with a name line, a type box and two buttons, and holds the input in those
 * widgets. The buttons only accept or reject; name and type read the widgets when called, so the
 * caller must ask while the dialog still exists.
 */
#include "notepad/notepad_field_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "message_dialog.h"
#include "notepad/notepad_column_types.h"

namespace kelvo::app {

NotepadFieldDialog::NotepadFieldDialog(QWidget* parent, int number) : QDialog(parent) {
  const QString text = QStringLiteral("Выберите имя и тип создаваемого поля");
  setObjectName(QStringLiteral("addFieldDialog"));
  setWindowTitle(text);
  setModal(true);
  setAccessibleName(text);
  // Set off from the page as the application's message dialogs are.
  const QPalette colours = QApplication::palette();
  // The selector uses the object name set above, so the border stays on the dialog and off its
  // child widgets. The two names have to change together.
  setStyleSheet(QStringLiteral("QDialog#addFieldDialog { background: %1; border: 1px solid %2; }")
                    .arg(colours.color(QPalette::Base).name(),
                         colours.color(QPalette::PlaceholderText).name()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(8);
  auto* heading = new QLabel(text, this);
  heading->setObjectName(QStringLiteral("messageText"));
  heading->setWordWrap(true);
  heading->setMinimumWidth(360);
  heading->setAccessibleName(text);
  layout->addWidget(heading);
  layout->addSpacing(8);

  const QString nameCaption = QStringLiteral("Имя поля");
  auto* nameLabel = new QLabel(nameCaption, this);
  nameLabel->setObjectName(QStringLiteral("newFieldNameLabel"));
  nameLabel->setProperty("role", QStringLiteral("fieldLabel"));
  layout->addWidget(nameLabel);
  name_ = new QLineEdit(QStringLiteral("Поле №") + QString::number(number), this);
  name_->setObjectName(QStringLiteral("newFieldName"));
  name_->setAccessibleName(nameCaption);
  nameLabel->setBuddy(name_);
  layout->addWidget(name_);

  // The name line must exist by now, because the box takes its minimum height from that line's
  // size hint.
  type_ = columnTypeBox(this, QStringLiteral("newFieldType"), name_);
  layout->addWidget(type_);
  layout->addSpacing(8);

  const QString cancelText = QStringLiteral("Отмена");
  const QString okText = QStringLiteral("ОК");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(cancelText, this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAccessibleName(cancelText);
  // Push buttons in a QDialog are auto-default, so a focused one would take over the Enter key.
  // Switching this off leaves the other button as the default.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* ok = new QPushButton(okText, this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(okText);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}

QString NotepadFieldDialog::name() const {
  // Returned exactly as typed, so it can be empty or have spaces around it.
  return name_->text();
}

notepad::NotepadColumnType NotepadFieldDialog::type() const {
  // A combo box without a selection reports -1, which the clamp turns into 0 and so into TypeText.
  return kColumnTypes[std::clamp(type_->currentIndex(), 0, kColumnTypeCount - 1)];
}

void NotepadFieldDialog::showEvent(QShowEvent* event) {
  // QDialog may position the window itself in its handler, so the dialog's own placement comes
  // afterwards.
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  name_->setFocus();
  name_->selectAll();
}

}  // namespace kelvo::app
