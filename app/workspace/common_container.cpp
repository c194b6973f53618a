/*
 * Carries user actions between the fields, WorkspaceState and the token. A press of the main
 * button goes through EncryptButPress to encryptText, which checks the input, gets a plan from the
 * state and hands it to a text, file or queue run. The flows are coroutines, so the widget can be
 * destroyed while one waits; a flow that needs it afterwards tests a QPointer first. While
 * running_ is set, the main button's presses are refused, and settingFields_ marks changes made by
 * the code rather than the user.
 */
#include "common_container.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "card_utils.h"
#include "circle_progress_dialog.h"
#include "group_menu.h"
#include "icons.h"
#include "message_dialog.h"
#include "native_channel.h"
#include "output_file.h"
#include "palette.h"
#include "progress_screen.h"
#include "screen_awake.h"
#include "secret_clipboard.h"
#include "settings_store.h"
#include "theme.h"

namespace kelvo::app {
namespace {

constexpr int kSnackBarMs = 700;
// Below the app bar, over the top of the workspace.
constexpr int kSnackBarTop = 8;

QString errorTitle() {
  return CommonContainer::tr("Ошибка");
}
QString okText() {
  return CommonContainer::tr("ОК");
}

QString snackBarText(WorkMode mode) {
  switch (mode) {
    case WorkMode::ModeDS:
      return CommonContainer::tr("Режим для себя");
    case WorkMode::ModeTT:
      return CommonContainer::tr("Режим точка-точка");
    case WorkMode::ModeGR:
      return CommonContainer::tr("Режим группы");
    case WorkMode::ModeUnknown:
      break;
  }
  return {};
}

// Overwrites a secret held by the flow when the flow ends, whichever way.
class WipeOnExit {
 public:
  // Holds only a reference, so the string must be declared before this object: locals are
  // destroyed in reverse order, and the wipe then runs while the string still exists.
  explicit WipeOnExit(QString& text) : text_(text) {}
  ~WipeOnExit() { wipeText(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  QString& text_;
};

}  // namespace

QCoro::Task<void> CommonContainer::startUp() {
  // Tested after each co_await below, because touching a member of a widget destroyed in the
  // meantime would be undefined behaviour.
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // Set for the whole start-up, so that the main button does nothing until the reader is released
  // and, on the group tab, the list is read.
  running_ = true;
  if (QWidget* focused = QApplication::focusWidget()) {
    if (focused->window() == window()) {
      focused->clearFocus();
    }
  }
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  if (state_.isGroupTab()) {
    // The group menu needs its entries at once.
    co_await GetGroupList(this);
    if (!self) {
      co_return;
    }
    fillGroupMenu();
  }
  running_ = false;
  startedUp_ = true;
}

void CommonContainer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A show event comes again whenever the hidden workspace reappears; the flag keeps the notice to
  // the first one.
  if (!shown_) {
    shown_ = true;
    QTimer::singleShot(0, this, &CommonContainer::SnackBarFunc);
  }
}

void CommonContainer::SnackBarFunc() {
  QWidget* host = window();
  // A child of the window rather than of this widget, so it is not clipped to the workspace, and
  // its place has to be given in window coordinates.
  auto* notice = new QLabel(snackBarText(state_.mode), host);
  notice->setObjectName(QStringLiteral("snackBar"));
  notice->setAccessibleName(notice->text());
  notice->setAlignment(Qt::AlignCenter);
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; padding: 10px 24px; "
                                       "border-radius: 4px; }")
                            .arg(palette::kTeal.name()));
  notice->adjustSize();
  // Centred just below the app bar, where the workspace begins.
  const QPoint origin = mapTo(host, QPoint(0, 0));
  // For a workspace 400 wide at (0, 56) and a notice 180 wide this gives x = 0 + (400 - 180) / 2 =
  // 110 and y = 56 + 8 = 64.
  notice->move(origin.x() + (width() - notice->width()) / 2, origin.y() + kSnackBarTop);
  notice->raise();
  notice->show();
  // The label is the timer's context object: if the window deletes it earlier, the lambda is not
  // called.
  QTimer::singleShot(kSnackBarMs, notice, [notice] {
    notice->hide();
    notice->deleteLater();
  });
}

void CommonContainer::methodUpdateChild() {
  redraw();
}

void CommonContainer::methodDeselectGroup() {
  state_.selectedGroup.clear();
  redraw();
}

// Mouse and drag events of a text field arrive at its viewport, focus events at the field itself,
// hence the two kinds of comparison. Drags over a field end here with handleDrop's answer; the
// other events are only observed and go on to the base class.
bool CommonContainer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
      if (watched == actionRow_) {
        fitClearCaption();
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == upperField_ || watched == lowerField_) {
        redrawLabels();
      }
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      if (watched == upperField_->viewport()) {
        return handleDrop(WorkspaceField::Upper, event);
      }
      if (watched == lowerField_->viewport()) {
        return handleDrop(WorkspaceField::Lower, event);
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == upperField_->viewport()) {
        state_.fieldTapped(WorkspaceField::Upper, upperField_->toPlainText());
        redraw();
      } else if (watched == lowerField_->viewport()) {
        state_.fieldTapped(WorkspaceField::Lower, lowerField_->toPlainText());
        redraw();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Every change the screen does not make itself is the user's: typed,
// pasted, dropped, or set by an assistive technology or another program
// through the field's accessibility interface, with or without the focus.
void CommonContainer::onUpperChanged() {
  apply(state_.upperChanged(upperField_->toPlainText(), !settingFields_));
  redraw();
}

void CommonContainer::onLowerChanged() {
  // Only a paste into the field (which has the focus for it) can have come
  // from the clipboard.
  std::optional<QString> clipboardText;
  const QClipboard* clipboard = lowerField_->hasFocus() ? QGuiApplication::clipboard() : nullptr;
  if (clipboard != nullptr) {
    const QString text = clipboard->text();
    // A clipboard without text stays nullopt, the same as no clipboard to consider.
    if (!text.isEmpty()) {
      clipboardText = text;
    }
  }
  apply(state_.lowerChanged(lowerField_->toPlainText(), !settingFields_, clipboardText));
  redraw();
}

void CommonContainer::apply(const FieldEffect& effect) {
  // Clearing a field emits its change signal within the call, so the flag has to be set by then.
  // The rollback puts back the former value rather than false, so a nested apply leaves the outer
  // one's mark in place.
  const QScopedValueRollback<bool> writing(settingFields_, true);
  // Only a field with text in it is cleared, so a change handler that leads back here does not
  // clear it again.
  if (effect.emptyUpper && !upperField_->document()->isEmpty()) {
    upperField_->clear();
  }
  if (effect.emptyLower && !lowerField_->document()->isEmpty()) {
    lowerField_->clear();
  }
  if (effect.lowerText) {
    // Not inside the field's own change notification: the paste that led
    // here is still being carried out on the field's document.
    const QPointer<QPlainTextEdit> field(lowerField_);
    // The text is copied into the lambda, since effect may be gone when the timer fires. The flag
    // is set anew there because the rollback above has ended by then.
    QTimer::singleShot(0, this, [this, field, text = *effect.lowerText] {
      if (field) {
        const QScopedValueRollback<bool> writing(settingFields_, true);
        field->setPlainText(text);
        field->moveCursor(QTextCursor::End);
      }
    });
  }
}

void CommonContainer::copyAll(WorkspaceField side) {
  const QPlainTextEdit* field = side == WorkspaceField::Upper ? upperField_ : lowerField_;
  QString text = field->toPlainText();
  // The local copy is overwritten on return, whichever clipboard call is made.
  const WipeOnExit wipe(text);
  if (state_.copiesAsSecret(side)) {
    copySecretToClipboard(text);
  } else {
    copyToClipboard(text);
  }
}

void CommonContainer::dropFocus() {
  // The list's type is spelled out because the fields have different pointer types, from which a
  // bare braced list could not be deduced.
  for (QWidget* field :
       std::initializer_list<QWidget*>{upperField_, lowerField_, pasPhraseField_}) {
    field->clearFocus();
  }
}

void CommonContainer::ClearButPress() {
  // The state is cleared first, so that change handlers set off by the clears below already see it
  // empty.
  state_.clear();
  const QScopedValueRollback<bool> writing(settingFields_, true);
  lowerField_->clear();
  upperField_->clear();
  pasPhraseField_->clear();
  redraw();
}

QCoro::Task<void> CommonContainer::ShareButPress(WorkspaceField side) {
  const QPointer<CommonContainer> self(this);
  // Read once, because the mode may change while shareResult waits and the failure text has to
  // match what was shared.
  const bool file = state_.fileMode;
  QString subject;
  if (file) {
    subject = side == WorkspaceField::Upper ? state_.encSideFile : state_.decSideFile;
  } else {
    subject = (side == WorkspaceField::Upper ? upperField_ : lowerField_)->toPlainText();
  }
  if (subject.isEmpty()) {
    co_return;
  }
  const bool shared = co_await shareResult(file ? ShareKind::File : ShareKind::Text, subject);
  if (!self || shared) {
    co_return;
  }
  // Chosen before the co_await: GCC 12 destroys a conditional expression's
  // result given as a co_await argument twice.
  const QString failure =
      file ? tr("Не удалось открыть папку с файлом.")
           : tr("Не удалось передать текст почтовой программе. Скопируйте его "
                "кнопкой «Копировать всё» и вставьте в сообщение.");
  co_await MessageDialog::show(this, errorTitle(), failure, okText());
}

QCoro::Task<void> CommonContainer::EncryptButPress() {
  // A QCoro task starts running when it is called, so encryptText sets running_ before control
  // returns to the event loop. Two quick presses therefore cannot both get past this test.
  if (running_) {
    co_return;
  }
  // A file shown without a chosen file (the chooser was cancelled since)
  // cannot be processed.
  if (state_.fileMode && state_.srcFilePath.isEmpty()) {
    co_return;
  }
  co_await encryptText();
}

QCoro::Task<void> CommonContainer::pressFor(EncOperation operation) {
  if (running_) {
    co_return;
  }
  if (state_.fileMode) {
    // The chosen file fixes the direction.
    if (state_.operation != operation) {
      co_return;
    }
  } else {
    const WorkspaceField side =
        operation == EncOperation::OpEncrypt ? WorkspaceField::Upper : WorkspaceField::Lower;
    const QString text = (side == WorkspaceField::Upper ? upperField_ : lowerField_)->toPlainText();
    if (text.isEmpty()) {
      co_return;
    }
    // The direction has to be turned before the await below, since encryptText takes it from
    // state_.operation.
    if (state_.operation != operation) {
      // As a tap on that field would.
      state_.fieldTapped(side, text);
      redraw();
    }
  }
  co_await EncryptButPress();
}

QCoro::Task<void> CommonContainer::encryptText() {
  const QPointer<CommonContainer> self(this);

  // 1. Nothing pending, nothing to do.
  if (state_.operation == EncOperation::OpUnknown) {
    co_return;
  }
  running_ = true;
  // Frees the main button on every way out from here, early returns included. It tests the
  // QPointer because it also runs when the widget was destroyed during a wait.
  const auto done = qScopeGuard([self] {
    if (self) {
      self->running_ = false;
    }
  });
  // 2.
  dropFocus();
  redrawLabels();

  // The native side refuses a text with a zero character in it; say so
  // before anything is sent.
  const bool encrypting = state_.operation == EncOperation::OpEncrypt;
  // In file mode the source stays empty, so the zero character test passes without looking at the
  // fields.
  const QString source =
      state_.fileMode ? QString() : (encrypting ? upperField_ : lowerField_)->toPlainText();
  if (holdsZeroCharacter(source)) {
    co_await MessageDialog::show(this, errorTitle(),
                                 tr("Текст содержит нулевой символ и не может быть обработан."),
                                 okText());
    co_return;
  }
  // The group tab has no pass phrase field on show, so neither this test nor the length test
  // applies there.
  if (!state_.isGroupTab() && holdsZeroCharacter(pasPhraseField_->text())) {
    co_await MessageDialog::show(
        this, errorTitle(),
        tr("Парольная фраза содержит нулевой символ и не может быть использована."), okText());
    co_return;
  }
  if (!state_.isGroupTab() && pasPhraseTooLong(pasPhraseField_->text())) {
    co_await MessageDialog::show(
        this, errorTitle(), tr("Слишком длинная парольная фраза: не больше 219 байт"), okText());
    co_return;
  }

  // 3, 4: the pass phrase and the arguments; 5 to 7: the pass phrase rules
  // with the settings as they are now.
  QString fieldText = pasPhraseField_->text();
  const WipeOnExit wipeField(fieldText);
  // The settings are read once, here; changing them while a message below is open does not alter
  // this plan.
  PressPlan plan = state_.planPress(fieldText, sharedSettings());
  const WipeOnExit wipePasPhr(plan.pasPhr);

  // 5.
  if (plan.warnEmptyPasPhr) {
    const QString answer = co_await MessageDialog::show(
        this, tr("Предупреждение"),
        tr("Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения операции "
           "или Отмена, если хотите ввести парольную фразу."),
        okText(), tr("Отмена"));
    // Only kResultOk goes on. Any other answer ends the press and leaves the pass phrase field as
    // it is.
    if (!self || answer != kResultOk) {
      co_return;
    }
  }
  switch (plan.outcome) {
    case PressOutcome::Nothing:
      co_return;
    // Nothing is run on this press: the field is emptied and focused for the phrase to be typed
    // again, and the next press makes a new plan.
    case PressOutcome::StartRepetition:  // 6.1
      state_.startRepetition();
      pasPhraseField_->clear();
      redraw();
      pasPhraseField_->setFocus(Qt::OtherFocusReason);
      co_return;
    case PressOutcome::Mismatch: {  // 6.2
      co_await MessageDialog::show(this, errorTitle(), tr("Ошибка: парольные фразы не совпадают"),
                                   okText());
      if (!self) {
        co_return;
      }
      pasPhraseField_->clear();
      state_.dropRepetition();
      redraw();
      co_return;
    }
    case PressOutcome::NoGroup:  // 7.
      co_await MessageDialog::show(this, errorTitle(), tr("Ошибка: не выбрана группа для операции"),
                                   okText());
      co_return;
    case PressOutcome::Run:
      break;
  }
  // The runs hold the plan by reference across their own waits. Awaiting them here keeps this
  // frame, and the plan in it, alive until they end; started without co_await they would be left
  // with a dangling reference. The queue is tested first because it is also file mode.
  if (state_.fileMode && queue_) {
    co_await encryptQueueRun(plan);
  } else if (state_.fileMode) {
    co_await encryptFileRun(plan);
  } else {
    co_await encryptTextRun(plan);
  }
}

QCoro::Task<void> CommonContainer::encryptTextRun(const PressPlan& plan) {
  const QPointer<CommonContainer> self(this);
  // Held by the coroutine itself, so that the reader can still be disconnected after the widget
  // has gone.
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // 8.
  const bool ready = co_await checkAndReconnectReader(this);
  if (!self || !ready) {
    co_return;
  }
  // 9.
  ProgressHandle progress = co_await showProgressScreen(this);
  if (!self) {
    co_return;
  }
  // 10.
  QString result;
  if (plan.encrypting) {
    const QString plaintext = upperField_->toPlainText();
    // The old result is removed before the call, so that a failed run does not leave an earlier
    // ciphertext standing beside the new source.
    showInField(WorkspaceField::Lower, QString());
    const QString ciphertext =
        co_await wire->readerEncryptMes(plaintext, plan.modeNumber, plan.pasPhr, plan.groupName);
    result = ciphertext;
  } else {
    const QString ciphertext = lowerField_->toPlainText();
    showInField(WorkspaceField::Upper, QString());
    const QString plaintext =
        co_await wire->readerDecryptMes(ciphertext, plan.modeNumber, plan.pasPhr, plan.groupName);
    result = plaintext;
  }
  // 11.
  co_await wire->readerDisconnect();
  // This and the disconnect come before the test of self: the reader has to be released and the
  // progress screen closed even when the widget no longer exists, and neither step touches a
  // member.
  progress.close();
  if (!self) {
    co_return;
  }
  // 12.
  if (result.isEmpty()) {
    // An empty result counts as failure. The reason is asked for after readerDisconnect, so it has
    // to outlast the disconnect.
    const QString text = co_await wire->readerGetError();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, errorTitle(), text, okText());
    co_return;
  }
  // 13.
  if (plan.encrypting) {
    // Only a ciphertext goes to the clipboard by itself; a decrypted text is just shown in its
    // field.
    copyToClipboard(result);
    showInField(WorkspaceField::Lower, result);
  } else {
    showInField(WorkspaceField::Upper, result);
  }
  redraw();
}

void CommonContainer::fillGroupMenu() {
  // Without a menu there is nothing to fill, so startUp can call this whether or not one has been
  // made.
  if (groupMenu_ != nullptr) {
    groupMenu_->fill(groupList());
  }
}

// Refilled at each opening, so the entries follow groupList() as it is now. groupMenu_ is used
// untested after that, so this may be called only where the menu exists.
void CommonContainer::showGroupMenu() {
  fillGroupMenu();
  groupMenu_->popUpAt(groupTile_);
}

void CommonContainer::chooseGroup(QListWidgetItem* entry) {
  if (entry == nullptr) {
    return;
  }
  // The entry's text alone identifies the group, so the menu has to show the names exactly as the
  // state is to keep them.
  state_.selectedGroup = entry->text();
  groupMenu_->hide();
  redraw();
}

}  // namespace kelvo::app
