#include "group_invite_dialog.h"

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
#include "notepad/secret_clipboard.h"
#include "progress_screen.h"

namespace kelvo::app {
namespace {

const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");

QString titleOf(GroupInviteMode mode) {
  switch (mode) {
    case GroupInviteMode::createRequest:
      return QStringLiteral("Создать запрос");
    case GroupInviteMode::acceptRequest:
      return QStringLiteral("Принять запрос");
    case GroupInviteMode::acceptInvite:
      return QStringLiteral("Принять приглашение");
  }
  return {};
}

const QString kPasPhraseLabel = QStringLiteral("Парольная фраза группы");

}  // namespace

GroupInviteDialog::GroupInviteDialog(QWidget* parent, GroupInviteMode mode, int index)
    : QDialog(parent), mode_(mode), index_(index) {
  const QString title = titleOf(mode_);
  setObjectName(QStringLiteral("groupInviteDialog"));
  setWindowTitle(title);
  setAccessibleName(title);
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto* heading = new QLabel(title, this);
  heading->setObjectName(QStringLiteral("groupInviteDialogTitle"));
  heading->setProperty("role", QStringLiteral("dialogTitle"));
  layout->addWidget(heading);

  switch (mode_) {
    case GroupInviteMode::createRequest:
      pasPhrase_ = addGroupField(this, layout, kPasPhraseLabel, "pasPhraseField",
                                 kGroupPasPhraseMaxLength, true);
      break;
    case GroupInviteMode::acceptRequest:
      data_ = addGroupField(this, layout, QStringLiteral("Запрос от желающего вступить в группу"),
                            "groupDataField", kGroupDataMaxLength, false);
      break;
    case GroupInviteMode::acceptInvite:
      name_ = addGroupField(this, layout, QStringLiteral("Имя группы"), "groupNameField",
                            kGroupNameMaxLength, false);
      name_.edit->setPlaceholderText(QStringLiteral("Задайте имя группы"));
      pasPhrase_ = addGroupField(this, layout, kPasPhraseLabel, "pasPhraseField",
                                 kGroupPasPhraseMaxLength, true);
      data_ = addGroupField(this, layout, QStringLiteral("Приглашение от Администратора группы"),
                            "groupDataField", kGroupDataMaxLength, false);
      break;
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* cancel = new QPushButton(kCancel, this);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  cancel->setAccessibleName(kCancel);
  cancel->setAutoDefault(false);
  connect(cancel, &QPushButton::clicked, this, &GroupInviteDialog::reject);
  buttons->addWidget(cancel);
  auto* ok = new QPushButton(kOk, this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(kOk);
  ok->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  firstEdit()->setFocus();
}

GroupInviteDialog::~GroupInviteDialog() {
  wipeFields();
}

QLineEdit* GroupInviteDialog::firstEdit() const {
  if (name_.edit != nullptr) {
    return name_.edit;
  }
  if (pasPhrase_.edit != nullptr) {
    return pasPhrase_.edit;
  }
  return data_.edit;
}

void GroupInviteDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  firstEdit()->setFocus();
}

void GroupInviteDialog::wipeFields() {
  wipeGroupField(name_);
  wipeGroupField(pasPhrase_);
  wipeGroupField(data_);
}

void GroupInviteDialog::done(int result) {
  wipeFields();
  QDialog::done(result);
}

void GroupInviteDialog::reject() {
  if (!busy_) {
    QDialog::reject();
  }
}

bool GroupInviteDialog::checkFields() {
  if (name_.edit != nullptr && name_.edit->text().isEmpty()) {
    showGroupFieldError(name_, QStringLiteral("Необходимо ввести имя группы"));
    return false;
  }
  if (pasPhrase_.edit != nullptr && pasPhrase_.edit->text().isEmpty()) {
    showGroupFieldError(pasPhrase_, QStringLiteral("Необходимо ввести парольную фразу"));
    return false;
  }
  if (data_.edit != nullptr && data_.edit->text().isEmpty()) {
    showGroupFieldError(data_, QStringLiteral("Необходимо ввести данные"));
    return false;
  }
  return true;
}

QCoro::Task<void> GroupInviteDialog::confirm() {
  if (busy_ || !checkFields()) {
    co_return;
  }
  busy_ = true;
  const QPointer<GroupInviteDialog> self(this);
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

  const GroupInviteMode mode = mode_;
  QString name;
  QString pasPhrase;
  QString data;
  if (name_.edit != nullptr) {
    name = name_.edit->text();
  }
  if (pasPhrase_.edit != nullptr) {
    pasPhrase = pasPhrase_.edit->text();
  }
  if (data_.edit != nullptr) {
    data = data_.edit->text();
  }
  QString groupName;
  if (mode == GroupInviteMode::acceptRequest && index_ >= 0 && index_ < groupList().size()) {
    groupName = groupList().at(index_).name;
  }

  bool success = false;
  QString message;
  switch (mode) {
    case GroupInviteMode::createRequest: {
      const QString request = co_await wire->readerCreateRequestForGroup(pasPhrase);
      if (!request.isEmpty()) {
        copyToClipboard(request);
        message = QStringLiteral(
                      "Нижеприведенные данные необходимо отправить Администратору группы, в "
                      "которую Вы хотите вступить. Данные автоматически скопированы в буфер "
                      "обмена. \r\n\r\nДанные для отправки:\r\n") +
                  request;
        success = true;
      }
      break;
    }
    case GroupInviteMode::acceptRequest: {
      // Without a selected group there is nothing to invite to.
      if (groupName.isEmpty()) {
        break;
      }
      const QString invite = co_await wire->readerCreateInviteForGroup(groupName, data);
      if (!invite.isEmpty()) {
        copyToClipboard(invite);
        message = QStringLiteral(
                      "Нижеприведенные данные необходимо отправить пользователю, приславшему "
                      "запрос на вступление в группу. Данные автоматически скопированы в буфер "
                      "обмена. \r\n\r\nДанные для отправки:\r\n") +
                  invite;
        success = true;
      }
      break;
    }
    case GroupInviteMode::acceptInvite: {
      const qint64 rc = co_await wire->readerAcceptInviteForGroup(name, pasPhrase, data);
      if (rc == 0) {
        groupList().append(GroupRecord{false, name});
        success = true;
      }
      break;
    }
  }
  wipeText(pasPhrase);

  co_await wire->readerDisconnect();
  progress.close();
  if (!self) {
    co_return;
  }
  if (!success) {
    const QString text = co_await wire->readerGetError();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, QStringLiteral("Ошибка"), text, kOk);
    if (self) {
      busy_ = false;
      done(QDialog::Rejected);
    }
    co_return;
  }
  if (!message.isEmpty()) {
    co_await MessageDialog::show(this, QStringLiteral("Сообщение"), message, kOk);
    if (!self) {
      co_return;
    }
  }
  busy_ = false;
  done(QDialog::Accepted);
}

QCoro::Task<bool> GroupInviteDialog::showGroupInviteDialog(QWidget* context, GroupInviteMode mode,
                                                           int index) {
  QPointer<GroupInviteDialog> dialog = new GroupInviteDialog(context, mode, index);
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!dialog.isNull()) {
    dialog->deleteLater();
  }
  co_return code.has_value() && *code == QDialog::Accepted;
}

}  // namespace kelvo::app
