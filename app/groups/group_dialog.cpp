/*
 * Shows one form whose fields depend on the mode and, on confirmation, makes the matching token
 * call. The constructor builds the fields; confirm() checks them, waits for the guard and progress
 * screen of GroupTokenDialog, copies what it needs and awaits the call. The cached list behind
 * groupList() is changed only after the call returned 0. The dialog can be destroyed during an
 * await, so the code after one works on local copies or tests a QPointer before it touches a
 * member.
 */
#include "group_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "card_utils.h"
#include "message_dialog.h"
#include "progress_screen.h"

namespace kelvo::app {
namespace {

const QString kOk = QStringLiteral("ОК");
const QString kError = QStringLiteral("Ошибка");

// A free function, because the base constructor needs the title before mode_ is initialised. The
// return after the switch gives an empty title for a value outside the enum.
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

GroupDialog::GroupDialog(QWidget* parent, GroupChangeMode mode, int index)
    : GroupTokenDialog(parent, titleOf(mode), "groupDialog"), mode_(mode), index_(index) {
  // The name taken here identifies the group in the token call, while index_ later finds its row
  // in the cache. With three groups, index 2 is accepted and index 3 leaves the name empty.
  if (mode_ != GroupChangeMode::createGroup && index_ >= 0 && index_ < groupList().size()) {
    groupName_ = groupList().at(index_).name;
  }
  QVBoxLayout* layout = form();

  switch (mode_) {
    case GroupChangeMode::createGroup:
      first_ = addFormField(this, layout, QStringLiteral("Имя группы"), "groupNameField",
                            kGroupNameMaxLength, false);
      pasPhrase_ = addFormField(this, layout, QStringLiteral("Парольная фраза"), "pasPhraseField",
                                kGroupPasPhraseMaxLength, true);
      // Enter walks down the form: from the name to the pass phrase, and from there to confirm().
      connect(first_.edit, &QLineEdit::returnPressed, pasPhrase_.edit,
              qOverload<>(&QWidget::setFocus));
      connect(pasPhrase_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::renameGroup:
      first_ = addFormField(this, layout, QStringLiteral("Новое имя группы"), "groupNameField",
                            kGroupNameMaxLength, false);
      connect(first_.edit, &QLineEdit::returnPressed, this, [this] { confirm(); });
      break;
    case GroupChangeMode::changePasGroup:
      first_ = addFormField(this, layout, QStringLiteral("Новая парольная фраза"), "pasPhraseField",
                            kGroupPasPhraseMaxLength, true);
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

  const FormButtons buttons = addButtons();
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });
  if (first_.edit == nullptr) {
    // A deletion has no field whose returnPressed could confirm it, so here the button itself must
    // answer Enter.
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
    // The caption "Новая парольная фраза" is in the nominative and would not fit after "Необходимо
    // ввести", so this mode has its own sentence.
    if (mode_ == GroupChangeMode::changePasGroup) {
      showFormFieldError(first_, QStringLiteral("Необходимо ввести парольную фразу"));
    } else {
      showFormFieldError(first_, QStringLiteral("Необходимо ввести ") + first_.label);
    }
    return false;
  }
  if (pasPhrase_.edit != nullptr && pasPhrase_.edit->text().isEmpty()) {
    showFormFieldError(pasPhrase_, QStringLiteral("Необходимо ввести парольную фразу"));
    return false;
  }
  return true;
}

QCoro::Task<void> GroupDialog::confirm() {
  // The busy test comes first, so a second click or Enter during a call neither starts another nor
  // moves the focus to a field.
  if (busy_ || !checkFields()) {
    co_return;
  }
  busy_ = true;
  const QPointer<GroupDialog> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  std::optional<ProgressHandle> progress = co_await prepareTokenCall(wire);
  // An empty result may mean that the dialog is gone, so not even busy_ is touched here;
  // prepareTokenCall() has cleared it if the dialog survived.
  if (!progress) {
    co_return;
  }

  QString first;
  if (first_.edit != nullptr) {
    first = first_.edit->text();
  }
  // From here to the QPointer test the outcome is handled through these copies, which live in the
  // coroutine and outlast the dialog.
  const GroupChangeMode mode = mode_;
  const int index = index_;
  const QString groupName = groupName_;
  qint64 rc = -1;
  switch (mode) {
    case GroupChangeMode::createGroup: {
      // A separate copy for the call, wiped as soon as it returns; the field itself is wiped by
      // done() or the destructor.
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
      // Only in this mode does first hold a pass phrase. In the others it is a group name, which
      // the cache update below still needs.
      wipeText(first);
      break;
  }

  // The token changed whether or not the dialog is still there: the cache
  // follows it.
  if (rc == 0) {
    QList<GroupRecord>& groups = groupList();
    // The list may have changed during the awaits, so the index is tested again. Index 2 of three
    // groups removes the last row; if only two are left, the cache stays as it is.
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
  // While this is set, reject() and confirm() return early, so the dialog stays put under the
  // message.
  busy_ = true;
  co_await MessageDialog::show(this, kError, text, kOk);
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
