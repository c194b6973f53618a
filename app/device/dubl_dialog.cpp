/*
 * Gathers the secrets and the request that a backup step needs, passes them to the token routines
 * and turns the answer into a message, a clipboard text or a saved file. OK or Return leads to
 * confirm, which checks the fields, sets busy_ and awaits the step chosen by mode_; the step
 * clears busy_ when it ends. A step is a coroutine that can outlast the dialog, so it keeps a
 * QPointer to it and tests that after a wait before using members again. Once the dialog has
 * closed, showDublDialog derives the outcome from backupWritten_ and the result code.
 */
#include "dubl_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "backup_content.h"
#include "backup_files.h"
#include "card_utils.h"
#include "dialog_await.h"
#include "dubl_routines.h"
#include "message_dialog.h"
#include "page_texts.h"
#include "secret_clipboard.h"
#include "settings_store.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// A function rather than a constant, as are the two titles below: the text is looked up at each
// call and so follows a language change.
QString okText() {
  return DublDialog::tr("ОК");
}
QString errorTitle() {
  return DublDialog::tr("Ошибка");
}
QString messageTitle() {
  return DublDialog::tr("Сообщение");
}

constexpr int kSecretMaxLength = 255;
constexpr int kPasPhraseMaxLength = 30;
constexpr int kRequestMaxLength = 255;
// A backup holds at most two 16-bit parts and the encryption's framing: a
// larger file is no backup, and is not read into memory whole.
constexpr qint64 kBackupMaxFileSize = 1 << 20;

// Used both when the form is built and when the language changes, so that the two cannot drift
// apart.
QString titleOf(DublMode mode) {
  switch (mode) {
    case DublMode::createRequest:
      return DublDialog::tr("Создать запрос");
    case DublMode::acceptRequest:
      return DublDialog::tr("Получить данные");
    case DublMode::acceptDubl:
      return DublDialog::tr("Записать данные");
  }
  return {};
}

// Where file dialogs start: the folder of the settings, else home.
QString startFolder() {
  const QString folder = sharedSettings().dirPath;
  return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace

// The mode decides which fields exist: createRequest has the PIN and the passphrase, acceptDubl
// adds the PUK, acceptRequest has all four. A field that is not made keeps a null `edit`, which
// checkFields relies on.
DublDialog::DublDialog(QWidget* parent, DublMode mode) : QDialog(parent), mode_(mode) {
  const QString title = titleOf(mode_);
  QVBoxLayout* layout = setUpFormDialog(this, title, "dublDialog");
  QLabel* heading = addFormTitle(this, layout, title, "dublDialogTitle");
  pin_ = addFormField(this, layout, tr("ПИН"), "pinField", kSecretMaxLength, true);
  if (mode_ != DublMode::createRequest) {
    puk_ = addFormField(this, layout, tr("PUK"), "pukField", kSecretMaxLength, true);
  }
  pasPhrase_ = addFormField(this, layout, tr("Парольная фраза резервной копии"), "pasPhraseField",
                            kPasPhraseMaxLength, true);
  if (mode_ == DublMode::acceptRequest) {
    request_ = addFormField(this, layout, tr("Запрос на резервирование"), "requestField",
                            kRequestMaxLength, false);
  }
  const FormButtons buttons = addFormButtons(this, layout);
  i18n::retranslated(this, [this, heading] {
    setFormTitle(this, heading, titleOf(mode_));
    setFieldCaption(pin_, tr("ПИН"));
    setFieldCaption(puk_, tr("PUK"));
    setFieldCaption(pasPhrase_, tr("Парольная фраза резервной копии"));
    setFieldCaption(request_, tr("Запрос на резервирование"));
    retranslateFieldErrors(this);
  });
  connect(buttons.cancel, &QPushButton::clicked, this, &DublDialog::reject);
  // The returned task is dropped on purpose: a QCoro task starts at once and runs on by itself, so
  // nothing here waits for the step or reports its end.
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });
  chainReturnKey(this, {pin_.edit, puk_.edit, pasPhrase_.edit, request_.edit},
                 [this] { confirm(); });
  pin_.edit->setFocus();
}

// Covers a dialog deleted without passing through done, for example together with its parent.
DublDialog::~DublDialog() {
  wipeFields();
}

void DublDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  pin_.edit->setFocus();
}

void DublDialog::wipeFields() {
  wipeFormField(pin_);
  wipeFormField(puk_);
  wipeFormField(pasPhrase_);
  wipeFormField(request_);
}

// QDialog's own accept and reject end here too, so the fields are emptied on those ways out.
// Nothing may read them after this call; the routines work on their own QString parameters.
void DublDialog::done(int result) {
  wipeFields();
  QDialog::done(result);
}

void DublDialog::reject() {
  // Escape or "Отмена" while a step runs would leave its result without a
  // dialog to report it.
  if (!busy_) {
    QDialog::reject();
  }
}

// Stops at the first empty field in form order. With the PIN filled in and both PUK and passphrase
// empty, only the PUK is reported.
bool DublDialog::checkFields() {
  struct Check {
    const FormField* field;
    const char* problem;
  };
  const Check checks[] = {
      {&pin_, QT_TR_NOOP("Необходимо ввести ПИН")},
      {&puk_, QT_TR_NOOP("Необходимо ввести PUK")},
      {&pasPhrase_, QT_TR_NOOP("Необходимо ввести парольную фразу")},
      {&request_, QT_TR_NOOP("Необходимо ввести запрос на резервирование")},
  };
  for (const Check& check : checks) {
    // A null `edit` is a field this mode does not have, so it is not required.
    if (check.field->edit != nullptr && check.field->edit->text().isEmpty()) {
      // The untranslated source goes along with the class name as its translation context, so the
      // shown problem can be translated again later.
      showFieldProblem(*check.field, staticMetaObject.className(), check.problem);
      return false;
    }
  }
  return true;
}

// A second click or Return during a running step stops at busy_, so two steps never use the token
// at once. The flag is not cleared here after the wait, because the dialog may be gone by then.
QCoro::Task<void> DublDialog::confirm() {
  if (busy_ || !checkFields()) {
    co_return;
  }
  busy_ = true;
  switch (mode_) {
    case DublMode::createRequest:
      co_await createRequest();
      break;
    case DublMode::acceptRequest:
      co_await acceptRequest();
      break;
    case DublMode::acceptDubl:
      co_await acceptDubl();
      break;
  }
}

// `error` is taken by value because the coroutine still needs it after suspending. Closing with
// Accepted makes showDublDialog report `done`, not `cancelled`. Callers return right after
// awaiting this, as the dialog may no longer exist.
QCoro::Task<void> DublDialog::failWith(QString error) {
  const QPointer<DublDialog> self(this);
  co_await MessageDialog::show(this, errorTitle(), error, okText());
  if (self) {
    busy_ = false;
    done(QDialog::Accepted);
  }
}

QCoro::Task<void> DublDialog::createRequest() {
  const QPointer<DublDialog> self(this);
  const DublRequest answer =
      co_await CreateDublRequest(this, pasPhrase_.edit->text(), pin_.edit->text());
  if (!self) {
    co_return;
  }
  // A null error means success, so an empty request without an error would otherwise pass
  // unnoticed; it gets a general text instead.
  if (!answer.error.isNull() || answer.request.isEmpty()) {
    QString error = answer.error;
    if (error.isNull()) {
      error = tr("Не удалось сформировать запрос на резервирование!");
    }
    co_await failWith(error);
    co_return;
  }
  // Copied before the message opens, since its text tells the user that the data is already on the
  // clipboard.
  copyToClipboard(answer.request);
  co_await MessageDialog::showData(
      this, messageTitle(),
      tr("Нижеприведенные данные необходимо ввести в форму при формировании файла "
         "для резервирования. Данные автоматически скопированы в буфер обмена. "
         "\r\n\r\nДанные для отправки:"),
      answer.request, okText());
  if (self) {
    busy_ = false;
    done(QDialog::Accepted);
  }
}

// Gives an absolute path, or an empty text when the user cancels, picks nothing or either dialog
// is destroyed meanwhile.
QCoro::Task<QString> DublDialog::askSavePath() {
  const QPointer<DublDialog> self(this);
  const QPointer<QFileDialog> dialog = new QFileDialog(this, QString(), startFolder());
  dialog->setObjectName(QStringLiteral("saveBackupDialog"));
  i18n::retranslated(dialog, [dialog = dialog.data()] {
    dialog->setWindowTitle(tr("Сохранить резервную информацию в:"));
  });
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(QString::fromUtf8(kBackupFileName));
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!self || !dialog) {
    co_return QString();
  }
  // Deletion waits for the event loop, so the selection can still be read on the next line.
  dialog->deleteLater();
  const QStringList chosen = dialog->selectedFiles();
  // An empty `code` compares unequal to Accepted and therefore counts as a cancel.
  if (code != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
    co_return QString();
  }
  co_return QFileInfo(chosen.first()).absoluteFilePath();
}

// The token makes the backup in the work folder first, and only then is the user asked where to
// save it. Each path after that, including the loss of the dialog, removes the work folder.
QCoro::Task<void> DublDialog::acceptRequest() {
  const QPointer<DublDialog> self(this);
  // A backup is made in a clean folder of its own.
  removeBackupWorkFolder();
  const DublRead read =
      co_await AcceptDublRequest(this, pasPhrase_.edit->text(), request_.edit->text(),
                                 puk_.edit->text(), pin_.edit->text(), false);
  // The routine's own error wins; a missing invitation or file path is looked at only when it
  // reported none.
  QString error = read.error;
  if (error.isNull() && read.invite.isEmpty()) {
    error = tr("Ошибка формирования информации для резервирования.");
  } else if (error.isNull() && read.filePath.isEmpty()) {
    error = tr("Не удалось сохранить резервную информацию!");
  }
  if (!self) {
    removeBackupWorkFolder();
    co_return;
  }
  QString target;
  if (error.isNull()) {
    target = co_await askSavePath();
    if (!self) {
      removeBackupWorkFolder();
      co_return;
    }
    // The backup's own folder is cleared below: a copy there would go.
    const bool inWorkFolder = QFileInfo(target).absolutePath().startsWith(
        QFileInfo(backupWorkFolder()).absoluteFilePath());
    if (!target.isEmpty()) {
      // A null text when saved.
      error = inWorkFolder ? tr("Не удалось сохранить резервную информацию!")
                           : saveBackupCopy(read.filePath, target);
    }
  }
  // Nothing of the backup stays behind, whatever happened.
  removeBackupWorkFolder();
  // An error closes the dialog through failWith, while an empty target without an error is a
  // cancelled save: the dialog stays open with its fields filled. Another try repeats the whole
  // token run, as the finished file is already removed.
  if (!error.isNull()) {
    co_await failWith(error);
    co_return;
  }
  if (target.isEmpty()) {
    co_await MessageDialog::show(this, messageTitle(),
                                 QCoreApplication::translate(kDublTextContext, kDublCancelled),
                                 okText());
    if (self) {
      busy_ = false;  // another try
    }
    co_return;
  }
  busy_ = false;
  done(QDialog::Accepted);
}

QCoro::Task<QString> DublDialog::askBackupFile() {
  const QPointer<DublDialog> self(this);
  const QPointer<QFileDialog> dialog = new QFileDialog(this, QString(), startFolder());
  dialog->setObjectName(QStringLiteral("chooseBackupDialog"));
  i18n::retranslated(dialog, [dialog = dialog.data()] {
    dialog->setWindowTitle(tr("Выберите файл с данными для резервной копии"));
  });
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::ExistingFile);
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!self || !dialog) {
    co_return QString();
  }
  dialog->deleteLater();
  const QStringList chosen = dialog->selectedFiles();
  if (code != QDialog::Accepted || chosen.isEmpty()) {
    co_return QString();
  }
  co_return chosen.first();
}

// Unlike a cancelled save, choosing no file here is reported as an error and closes the dialog.
// The token is not asked for until the file has been split into invitation and encrypted part.
QCoro::Task<void> DublDialog::acceptDubl() {
  const QPointer<DublDialog> self(this);
  const QString path = co_await askBackupFile();
  if (!self) {
    co_return;
  }
  if (path.isEmpty()) {
    co_await failWith(tr("Не выбран файл с резервной копией"));
    co_return;
  }
  QByteArray bytes;
  QFile file(path);
  // A file of exactly 1048576 bytes is still read. One that is larger or cannot be opened leaves
  // `bytes` empty and goes through the same format check as any other content.
  if (file.open(QIODevice::ReadOnly) && file.size() <= kBackupMaxFileSize) {
    bytes = file.readAll();
  }
  std::optional<BackupFile> backup = splitBackupFile(bytes);
  if (!backup) {
    co_await failWith(QCoreApplication::translate(kDublTextContext, kBadBackupFile));
    co_return;
  }
  // The empty QString stands in the place of the duplication data, which in this mode comes out of
  // the decrypted backup; the final `false` selects that mode.
  const QString error =
      co_await PerformDubl(this, pasPhrase_.edit->text(), backup->inviteHex, QString(),
                           backup->encrypted, puk_.edit->text(), pin_.edit->text(), false);
  if (!self) {
    co_return;
  }
  if (!error.isNull()) {
    co_await failWith(error);
    co_return;
  }
  co_await MessageDialog::show(this, messageTitle(), tr("Резервирование КЕЛВО успешно завершено"),
                               okText());
  if (self) {
    busy_ = false;
    // Must be set before done, because the code waiting in showDublDialog reads it once the dialog
    // closes.
    backupWritten_ = true;
    done(QDialog::Accepted);
  }
}

// backupWritten_ is tested before the result code because a failed step closes with Accepted as
// well: a failed write gives `done`, a successful one `backupWritten`. A dialog destroyed while
// open gives `cancelled`.
QCoro::Task<DublDialog::Outcome> DublDialog::showDublDialog(QWidget* context, DublMode mode) {
  QPointer<DublDialog> dialog = new DublDialog(context, mode);
  const std::optional<int> code = co_await openAndAwait(dialog);
  Outcome outcome = Outcome::cancelled;
  if (!dialog.isNull()) {
    if (dialog->backupWritten_) {
      outcome = Outcome::backupWritten;
    } else if (code.has_value() && *code == QDialog::Accepted) {
      outcome = Outcome::done;
    }
    dialog->deleteLater();
  }
  co_return outcome;
}

}  // namespace kelvo::app
