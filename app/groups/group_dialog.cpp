#include "group_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "card_utils.h"
#include "message_dialog.h"
#include "page_texts.h"
#include "progress_screen.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

QString titleOf(GroupChangeMode mode) {
  switch (mode) {
    case GroupChangeMode::createGroup:
      return GroupDialog::tr("Создать группу");
    case GroupChangeMode::renameGroup:
      return GroupDialog::tr("Переименовать группу");
    case GroupChangeMode::deleteGroup:
      return GroupDialog::tr("Удалить группу");
    case GroupChangeMode::changePasGroup:
      return GroupDialog::tr("Сменить парольную фразу");
  }
  return {};
}

// The caption of the dialog's first field in `mode` (none when deleting).
QString firstLabelOf(GroupChangeMode mode) {
  switch (mode) {
    case GroupChangeMode::createGroup:
      return GroupDialog::tr("Имя группы");
    case GroupChangeMode::renameGroup:
      return GroupDialog::tr("Новое имя группы");
    case GroupChangeMode::changePasGroup:
      return GroupDialog::tr("Новая парольная фраза");
    case GroupChangeMode::deleteGroup:
      break;
  }
  return {};
}

// What an empty first field is told in `mode`.
const char* firstMissingOf(GroupChangeMode mode) {
  switch (mode) {
    case GroupChangeMode::createGroup:
      return QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести Имя группы");
    case GroupChangeMode::renameGroup:
      return QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести Новое имя группы");
    case GroupChangeMode::changePasGroup:
    case GroupChangeMode::deleteGroup:
      break;
  }
  return QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести парольную фразу");
}

}  // namespace

GroupDialog::GroupDialog(QWidget* parent, GroupChangeMode mode, int index)
    : GroupTokenDialog(parent, titleOf(mode), "groupDialog"), mode_(mode), index_(index) {
  if (mode_ != GroupChangeMode::createGroup && index_ >= 0 && index_ < groupList().size()) {
    groupName_ = groupList().at(index_).name;
  }
  QVBoxLayout* layout = form();
  QLabel* question = nullptr;

  switch (mode_) {
    case GroupChangeMode::createGroup:
      first_ = addFormField(this, layout, firstLabelOf(mode_), "groupNameField",
                            kGroupNameMaxLength, false);
      pasPhrase_ = addFormField(this, layout, tr("Парольная фраза"), "pasPhraseField",
                                kGroupPasPhraseMaxLength, true);
      connect(first_.edit, &QLineEdit::returnPressed, pasPhrase_.edit,
              qOverload<>(&QWidget::setFocus));
      connect(pasPhrase_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::renameGroup:
      first_ = addFormField(this, layout, firstLabelOf(mode_), "groupNameField",
                            kGroupNameMaxLength, false);
      connect(first_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::changePasGroup:
      first_ = addFormField(this, layout, firstLabelOf(mode_), "pasPhraseField",
                            kGroupPasPhraseMaxLength, true);
      connect(first_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::deleteGroup: {
      question = new QLabel(this);
      question->setObjectName(QStringLiteral("groupDeleteQuestion"));
      question->setWordWrap(true);
      layout->addWidget(question);
      break;
    }
  }

  const FormButtons buttons = addButtons();
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });
  i18n::retranslated(this, [this, question] {
    setTitle(titleOf(mode_));
    setFieldCaption(first_, firstLabelOf(mode_));
    setFieldCaption(pasPhrase_, tr("Парольная фраза"));
    if (question != nullptr) {
      question->setText(tr("Вы действительно хотите удалить группу %1?").arg(groupName_));
    }
  });
  if (first_.edit == nullptr) {
    buttons.ok->setDefault(true);
    buttons.ok->setFocus();
  } else {
    first_.edit->setFocus();
  }
}

// Covers a dialog destroyed without passing through done(). The wipe has to happen here: the edits
// still exist, and in the base destructor this override could no longer be reached.
GroupDialog::~GroupDialog() {
  wipeFields();
}

void GroupDialog::wipeFields() {
  wipeFormField(first_);
  wipeFormField(pasPhrase_);
}

bool GroupDialog::checkFields() {
  if (first_.edit != nullptr && first_.edit->text().isEmpty()) {
    showFieldError(first_, firstMissingOf(mode_));
    return false;
  }
  if (pasPhrase_.edit != nullptr && pasPhrase_.edit->text().isEmpty()) {
    showFieldError(pasPhrase_,
                   QT_TRANSLATE_NOOP("GroupForms", "Необходимо ввести парольную фразу"));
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
  std::optional<ProgressHandle> progress = co_await prepareTokenCall(wire);
  if (!progress) {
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
  progress->close();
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
  co_await MessageDialog::show(this, tr("Ошибка"), text, tr("ОК"));
  if (self) {
    busy_ = false;
    done(QDialog::Rejected);
  }
}

QCoro::Task<bool> GroupDialog::showGroupChangeDialog(QWidget* context, GroupChangeMode mode,
                                                     int index) {
  return openForResult<GroupDialog>(context, mode, index);
}

}  // namespace kelvo::app
