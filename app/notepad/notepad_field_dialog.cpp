/*
 * Builds a modal form for a field's name and type and reads the answers straight from its widgets.
 * The constructor creates the widgets without text, and one retranslation callback fills in every
 * caption and the suggested name. The buttons only accept or reject, so the caller takes name()
 * and type() after acceptance, while the dialog still exists.
 */
#include "notepad_field_dialog.h"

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
#include "ui_language.h"

namespace kelvo::app {

NotepadFieldDialog::NotepadFieldDialog(QWidget* parent, int number)
    : QDialog(parent), number_(number) {
  setObjectName(QStringLiteral("addFieldDialog"));
  setModal(true);
  // Set off from the page as the application's message dialogs are.
  const QPalette colours = QApplication::palette();
  // The selector names this dialog's object, so the border and background do not spread to the
  // child widgets; it must match the object name set above.
  setStyleSheet(QStringLiteral("QDialog#addFieldDialog { background: %1; border: 1px solid %2; }")
                    .arg(colours.color(QPalette::Base).name(),
                         colours.color(QPalette::PlaceholderText).name()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(8);
  auto* heading = new QLabel(this);
  heading->setObjectName(QStringLiteral("messageText"));
  heading->setWordWrap(true);
  heading->setMinimumWidth(360);
  layout->addWidget(heading);
  layout->addSpacing(8);

  auto* nameLabel = new QLabel(this);
  nameLabel->setObjectName(QStringLiteral("newFieldNameLabel"));
  nameLabel->setProperty("role", QStringLiteral("fieldLabel"));
  layout->addWidget(nameLabel);
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("newFieldName"));
  nameLabel->setBuddy(name_);
  layout->addWidget(name_);

  // Needs name_ to exist already, because the box takes its minimum height from that widget's size
  // hint.
  type_ = columnTypeBox(this, QStringLiteral("newFieldType"), name_);
  layout->addWidget(type_);
  layout->addSpacing(8);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  // Leaves OK as the button that Enter presses while the name is being edited.
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(cancel);
  auto* ok = new QPushButton(this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(ok);
  layout->addLayout(buttons);

  i18n::retranslated(this, [this, heading, nameLabel, cancel, ok] {
    const QString text = tr("Выберите имя и тип создаваемого поля");
    setWindowTitle(text);
    setAccessibleName(text);
    heading->setText(text);
    heading->setAccessibleName(text);
    nameLabel->setText(tr("Имя поля"));
    name_->setAccessibleName(nameLabel->text());
    // The suggested name follows the language until the user types one.
    if (!name_->isModified()) {
      // Taken before setText(), which drops the selection. The empty text of the first run counts
      // as selected; later, a selection the user has removed is not brought back. setText() also
      // leaves the edit unmodified, so with number_ 3 the suggestion "Поле №3" can be translated
      // again.
      const bool selected = name_->hasSelectedText() || name_->text().isEmpty();
      name_->setText(tr("Поле №%1").arg(number_));
      if (selected) {
        name_->selectAll();
      }
    }
    cancel->setText(tr("Отмена"));
    cancel->setAccessibleName(cancel->text());
    ok->setText(tr("ОК"));
    ok->setAccessibleName(ok->text());
  });
}

QString NotepadFieldDialog::name() const {
  return name_->text();
}

notepad::NotepadColumnType NotepadFieldDialog::type() const {
  // A box without a current entry reports -1, which becomes 0 and so TypeText; the array is never
  // indexed out of range.
  return kColumnTypes[std::clamp(type_->currentIndex(), 0, kColumnTypeCount - 1)];
}

void NotepadFieldDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  name_->setFocus();
  // Selecting the whole suggestion lets the first typed character replace it.
  name_->selectAll();
}

}  // namespace kelvo::app
