#include "group_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "card_utils.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "progress_screen.h"

namespace kelvo::app {
namespace {

const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");
const QString kError = QStringLiteral("Ошибка");

QString titleOf(GroupChangeMode mode) {
  switch (mode) {
    case GroupChangeMode::createGroup:
      return QStringLiteral("Создать группу");
    case GroupChangeMode::renameGroup:
      return QStringLiteral("Переименовать группу");
    case GroupChangeMode::deleteGroup:
      return QStringLiteral("Удалить группу");
    case GroupChangeMode::changePasGroup:
      return QStringLiteral("Сменить парольную фразу");
  }
  return {};
}

}  // namespace

GroupField addGroupField(QWidget* owner, QVBoxLayout* layout, const QString& label,
                         const char* objectName, int maxLength, bool hidden) {
  GroupField field;
  field.label = label;
  auto* caption = new QLabel(label, owner);
  caption->setProperty("role", QStringLiteral("fieldLabel"));
  layout->addWidget(caption);
  field.edit = new QLineEdit(owner);
  field.edit->setObjectName(QLatin1String(objectName));
  field.edit->setAccessibleName(label);
  field.edit->setMaxLength(maxLength);
  field.edit->setMinimumWidth(360);
  if (hidden) {
    field.edit->setEchoMode(QLineEdit::Password);
  }
  caption->setBuddy(field.edit);
  layout->addWidget(field.edit);
  field.error = new QLabel(owner);
  field.error->setObjectName(QLatin1String(objectName) + QStringLiteral("Error"));
  field.error->setProperty("role", QStringLiteral("fieldError"));
  field.error->hide();
  layout->addWidget(field.error);
  QObject::connect(field.edit, &QLineEdit::textEdited, field.error, &QLabel::hide);
  return field;
}

void showGroupFieldError(const GroupField& field, const QString& problem) {
  field.error->setText(problem);
  field.error->show();
  field.edit->setFocus();
}

void wipeGroupField(GroupField& field) {
  if (field.edit == nullptr) {
    return;
  }
  // The line edit keeps its own copy; overwrite it before dropping it.
  QString text = field.edit->text();
  field.edit->setText(QString(text.size(), QLatin1Char(' ')));
  field.edit->clear();
  wipeText(text);
  field.error->hide();
}

GroupDialog::GroupDialog(QWidget* parent, GroupChangeMode mode, int index)
    : QDialog(parent), mode_(mode), index_(index) {
  if (mode_ != GroupChangeMode::createGroup && index_ >= 0 && index_ < groupList().size()) {
    groupName_ = groupList().at(index_).name;
  }
  const QString title = titleOf(mode_);
  setObjectName(QStringLiteral("groupDialog"));
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("groupDialogTitle"));
  heading->setProperty("role", QStringLiteral("dialogTitle"));
  layout->addWidget(heading);

  switch (mode_) {
    case GroupChangeMode::createGroup:
      first_ = addGroupField(this, layout, QStringLiteral("Имя группы"), "groupNameField",
                             kGroupNameMaxLength, false);
      pasPhrase_ = addGroupField(this, layout, QStringLiteral("Парольная фраза"), "pasPhraseField",
                                 kGroupPasPhraseMaxLength, true);
      connect(first_.edit, &QLineEdit::returnPressed, pasPhrase_.edit,
              qOverload<>(&QWidget::setFocus));
      connect(pasPhrase_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::renameGroup:
      first_ = addGroupField(this, layout, QStringLiteral("Новое имя группы"), "groupNameField",
                             kGroupNameMaxLength, false);
      connect(first_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::changePasGroup:
      first_ = addGroupField(this, layout, QStringLiteral("Новая парольная фраза"),
                             "pasPhraseField", kGroupPasPhraseMaxLength, true);
      connect(first_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::deleteGroup: {
      auto* question = new QLabel(QStringLiteral("Вы действительно хотите удалить группу ") +
                                      groupName_ + QStringLiteral("?"),
                                  this);
      question->setObjectName(QStringLiteral("groupDeleteQuestion"));
      question->setWordWrap(true);
      layout->addWidget(question);
      break;
    }
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(kCancel, this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAccessibleName(kCancel);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &GroupDialog::reject);
  buttons->addWidget(cancel);
  auto* ok = new QPushButton(kOk, this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(kOk);
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  if (first_.edit == nullptr) {
    ok->setDefault(true);
    ok->setFocus();
  } else {
    first_.edit->setFocus();
  }
}

GroupDialog::~GroupDialog() {
  wipeFields();
}

void GroupDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  if (first_.edit != nullptr) {
    first_.edit->setFocus();
  }
}

void GroupDialog::wipeFields() {
  wipeGroupField(first_);
  wipeGroupField(pasPhrase_);
}

void GroupDialog::done(int result) {
  wipeFields();
  QDialog::done(result);
}

void GroupDialog::reject() {
  // Escape or "Отмена" while the token works would leave the call's result
  // without a dialog to report it.
  if (!busy_) {
    QDialog::reject();
  }
}

bool GroupDialog::checkFields() {
  if (first_.edit != nullptr && first_.edit->text().isEmpty()) {
    if (mode_ == GroupChangeMode::changePasGroup) {
      showGroupFieldError(first_, QStringLiteral("Необходимо ввести парольную фразу"));
    } else {
      showGroupFieldError(first_, QStringLiteral("Необходимо ввести ") + first_.label);
    }
    return false;
  }
  if (pasPhrase_.edit != nullptr && pasPhrase_.edit->text().isEmpty()) {
    showGroupFieldError(pasPhrase_, QStringLiteral("Необходимо ввести парольную фразу"));
    return false;
  }
  return true;
}

QCoro::Task<void> GroupDialog::confirm() {
  if (busy_ || !checkFields()) {
    co_return;
  }
  busy_ = true;
  const QPointer<GroupDialog> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();

  const bool ready = co_await checkAndReconnectReader(this);
  if (!ready || !self) {
    co_await wire->readerDisconnect();
    if (self) {
      busy_ = false;
    }
    co_return;
  }
  ProgressHandle progress = co_await showProgressScreen(this);
  if (!self) {
    co_await wire->readerDisconnect();
    co_return;
  }

  QString first;
  if (first_.edit != nullptr) {
    first = first_.edit->text();
  }
  const GroupChangeMode mode = mode_;
  const int index = index_;
  const QString groupName = groupName_;
  qint64 rc = -1;
  switch (mode) {
    case GroupChangeMode::createGroup: {
      QString pasPhrase = pasPhrase_.edit->text();
      rc = co_await wire->readerCreateGroup(first, pasPhrase);
      wipeText(pasPhrase);
      break;
    }
    case GroupChangeMode::renameGroup:
      rc = co_await wire->readerRenameGroup(groupName, first);
      break;
    case GroupChangeMode::deleteGroup:
      rc = co_await wire->readerDeleteGroup(groupName);
      break;
    case GroupChangeMode::changePasGroup:
      rc = co_await wire->readerChangePasPhrGroup(groupName, first);
      wipeText(first);
      break;
  }

  // The token changed whether or not the dialog is still there: the cache
  // follows it.
  if (rc == 0) {
    QList<GroupRecord>& groups = groupList();
    const bool inRange = index >= 0 && index < groups.size();
    switch (mode) {
      case GroupChangeMode::createGroup:
        groups.append(GroupRecord{true, first});
        break;
      case GroupChangeMode::renameGroup:
        if (inRange) {
          groups[index].name = first;
        }
        break;
      case GroupChangeMode::deleteGroup:
        if (inRange) {
          groups.removeAt(index);
        }
        break;
      case GroupChangeMode::changePasGroup:
        break;
    }
  }
  progress.close();
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  busy_ = false;
  if (rc == 0) {
    done(QDialog::Accepted);
    co_return;
  }
  const QString text = co_await wire->readerGetError();
  if (!self) {
    co_return;
  }
  busy_ = true;
  co_await MessageDialog::show(this, kError, text, kOk);
  if (self) {
    busy_ = false;
    done(QDialog::Rejected);
  }
}

QCoro::Task<bool> GroupDialog::showGroupChangeDialog(QWidget* context, GroupChangeMode mode,
                                                     int index) {
  QPointer<GroupDialog> dialog = new GroupDialog(context, mode, index);
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!dialog.isNull()) {
    dialog->deleteLater();
  }
  co_return code.has_value() && *code == QDialog::Accepted;
}

}  // namespace kelvo::app
