#include "group_invite_dialog.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "card_utils.h"
#include "message_dialog.h"
#include "page_texts.h"
#include "progress_screen.h"
#include "secret_clipboard.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

QString titleOf(GroupInviteMode mode) {
  switch (mode) {
    case GroupInviteMode::createRequest:
      return GroupInviteDialog::tr("Создать запрос");
    case GroupInviteMode::acceptRequest:
      return GroupInviteDialog::tr("Принять запрос");
    case GroupInviteMode::acceptInvite:
      return GroupInviteDialog::tr("Принять приглашение");
  }
  return {};
}

// The caption of the data field in `mode`.
QString dataLabelOf(GroupInviteMode mode) {
  return mode == GroupInviteMode::acceptRequest
             ? GroupInviteDialog::tr("Запрос от желающего вступить в группу")
             : GroupInviteDialog::tr("Приглашение от Администратора группы");
}

}  // namespace

GroupInviteDialog::GroupInviteDialog(QWidget* parent, GroupInviteMode mode, int index)
    : GroupTokenDialog(parent, titleOf(mode), "groupInviteDialog"), mode_(mode), index_(index) {
  QVBoxLayout* layout = form();

  switch (mode_) {
    case GroupInviteMode::createRequest:
      pasPhrase_ = addFormField(this, layout, tr("Парольная фраза группы"), "pasPhraseField",
                                kGroupPasPhraseMaxLength, true);
      break;
    case GroupInviteMode::acceptRequest:
      data_ = addFormField(this, layout, dataLabelOf(mode_), "groupDataField", kGroupDataMaxLength,
                           false);
      break;
    case GroupInviteMode::acceptInvite:
      name_ = addFormField(this, layout, tr("Имя группы"), "groupNameField", kGroupNameMaxLength,
                           false);
      pasPhrase_ = addFormField(this, layout, tr("Парольная фраза группы"), "pasPhraseField",
                                kGroupPasPhraseMaxLength, true);
      data_ = addFormField(this, layout, dataLabelOf(mode_), "groupDataField", kGroupDataMaxLength,
                           false);
      break;
  }

  const FormButtons buttons = addButtons();
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });
  i18n::retranslated(this, [this] {
    setTitle(titleOf(mode_));
    setFieldCaption(name_, tr("Имя группы"));
    if (name_.edit != nullptr) {
      name_.edit->setPlaceholderText(tr("Задайте имя группы"));
    }
    setFieldCaption(pasPhrase_, tr("Парольная фраза группы"));
    setFieldCaption(data_, dataLabelOf(mode_));
  });
  chainReturnKey(this, {name_.edit, pasPhrase_.edit, data_.edit}, [this] { confirm(); });
  firstEdit()->setFocus();
}

// Wipes here as well as in done(), for a dialog that is destroyed while open, for example together
// with its parent.
GroupInviteDialog::~GroupInviteDialog() {
  wipeFields();
}

// Returns the topmost field that exists: the name for acceptInvite, the pass phrase for
// createRequest and the data for acceptRequest.
QLineEdit* GroupInviteDialog::firstEdit() const {
  if (name_.edit != nullptr) {
    return name_.edit;
  }
  if (pasPhrase_.edit != nullptr) {
    return pasPhrase_.edit;
  }
  return data_.edit;
}

void GroupInviteDialog::wipeFields() {
  wipeFormField(name_);
  wipeFormField(pasPhrase_);
  wipeFormField(data_);
}

bool GroupInviteDialog::checkFields() {
  if (name_.edit != nullptr && name_.edit->text().isEmpty()) {
    showFieldError(name_, QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести имя группы"));
    return false;
  }
  if (pasPhrase_.edit != nullptr && pasPhrase_.edit->text().isEmpty()) {
    showFieldError(pasPhrase_,
                   QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести парольную фразу"));
    return false;
  }
  if (data_.edit != nullptr && data_.edit->text().isEmpty()) {
    showFieldError(data_, QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести данные"));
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
  std::optional<ProgressHandle> progress = co_await prepareTokenCall(wire);
  if (!progress) {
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
  QString handOver;  // the data the message hands the user
  switch (mode) {
    case GroupInviteMode::createRequest: {
      const QString request = co_await wire->readerCreateRequestForGroup(pasPhrase);
      if (!request.isEmpty()) {
        copyToClipboard(request);
        message =
            tr("Нижеприведенные данные необходимо отправить Администратору группы, в которую Вы "
               "хотите вступить. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные "
               "для отправки:");
        handOver = request;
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
        message =
            tr("Нижеприведенные данные необходимо отправить пользователю, приславшему запрос на "
               "вступление в группу. Данные автоматически скопированы в буфер обмена. "
               "\r\n\r\nДанные для отправки:");
        handOver = invite;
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
  progress->close();
  if (!self) {
    co_return;
  }
  if (!success) {
    const QString text = co_await wire->readerGetError();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, tr("Ошибка"), text, tr("ОК"));
    if (self) {
      busy_ = false;
      done(QDialog::Rejected);
    }
    co_return;
  }
  if (!message.isEmpty()) {
    co_await MessageDialog::showData(this, tr("Сообщение"), message, handOver, tr("ОК"));
    if (!self) {
      co_return;
    }
  }
  busy_ = false;
  done(QDialog::Accepted);
}

QCoro::Task<bool> GroupInviteDialog::showGroupInviteDialog(QWidget* context, GroupInviteMode mode,
                                                           int index) {
  return openForResult<GroupInviteDialog>(context, mode, index);
}

}  // namespace kelvo::app
