#include "device/dubl_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "card_utils.h"
#include "device/backup_content.h"
#include "device/backup_files.h"
#include "device/dubl_routines.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "secret_clipboard.h"
#include "settings_store.h"

namespace kelvo::app {
namespace {

const QString kOk = QStringLiteral("ОК");
const QString kErrorTitle = QStringLiteral("Ошибка");
const QString kMessageTitle = QStringLiteral("Сообщение");
const QString kCancelled = QString::fromUtf8(kDublCancelled);
const QString kBadFile = QString::fromUtf8(kBadBackupFile);

constexpr int kSecretMaxLength = 255;
constexpr int kPasPhraseMaxLength = 30;
constexpr int kRequestMaxLength = 255;
// A backup holds at most two 16-bit parts and the encryption's framing: a
// larger file is no backup, and is not read into memory whole.
constexpr qint64 kBackupMaxFileSize = 1 << 20;

QString titleOf(DublMode mode) {
  switch (mode) {
    case DublMode::createRequest:
      return QStringLiteral("Создать запрос");
    case DublMode::acceptRequest:
      return QStringLiteral("Получить данные");
    case DublMode::acceptDubl:
      return QStringLiteral("Записать данные");
  }
  return {};
}

// Where file dialogs start: the folder of the settings, else home.
QString startFolder() {
  const QString folder = sharedSettings().dirPath;
  return folder.isEmpty() ? QDir::homePath() : folder;
}

}  // namespace

DublDialog::DublDialog(QWidget* parent, DublMode mode) : QDialog(parent), mode_(mode) {
  const QString title = titleOf(mode_);
  QVBoxLayout* layout = setUpFormDialog(this, title, "dublDialog");
  addFormTitle(this, layout, title, "dublDialogTitle");
  pin_ = addFormField(this, layout, QStringLiteral("ПИН"), "pinField", kSecretMaxLength, true);
  if (mode_ != DublMode::createRequest) {
    puk_ = addFormField(this, layout, QStringLiteral("PUK"), "pukField", kSecretMaxLength, true);
  }
  pasPhrase_ = addFormField(this, layout, QStringLiteral("Парольная фраза резервной копии"),
                            "pasPhraseField", kPasPhraseMaxLength, true);
  if (mode_ == DublMode::acceptRequest) {
    request_ = addFormField(this, layout, QStringLiteral("Запрос на резервирование"),
                            "requestField", kRequestMaxLength, false);
  }
  const FormButtons buttons = addFormButtons(this, layout);
  connect(buttons.cancel, &QPushButton::clicked, this, &DublDialog::reject);
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });
  chainReturnKey(this, {pin_.edit, puk_.edit, pasPhrase_.edit, request_.edit},
                 [this] { confirm(); });
  pin_.edit->setFocus();
}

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

bool DublDialog::checkFields() {
  struct Check {
    const FormField* field;
    const char* problem;
  };
  const Check checks[] = {
      {&pin_, "Необходимо ввести ПИН"},
      {&puk_, "Необходимо ввести PUK"},
      {&pasPhrase_, "Необходимо ввести парольную фразу"},
      {&request_, "Необходимо ввести запрос на резервирование"},
  };
  for (const Check& check : checks) {
    if (check.field->edit != nullptr && check.field->edit->text().isEmpty()) {
      showFormFieldError(*check.field, QString::fromUtf8(check.problem));
      return false;
    }
  }
  return true;
}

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

QCoro::Task<void> DublDialog::failWith(QString error) {
  const QPointer<DublDialog> self(this);
  co_await MessageDialog::show(this, kErrorTitle, error, kOk);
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
  if (!answer.error.isNull() || answer.request.isEmpty()) {
    QString error = answer.error;
    if (error.isNull()) {
      error = QStringLiteral("Не удалось сформировать запрос на резервирование!");
    }
    co_await failWith(error);
    co_return;
  }
  copyToClipboard(answer.request);
  co_await MessageDialog::showData(
      this, kMessageTitle,
      QStringLiteral("Нижеприведенные данные необходимо ввести в форму при формировании файла "
                     "для резервирования. Данные автоматически скопированы в буфер обмена. "
                     "\r\n\r\nДанные для отправки:"),
      answer.request, kOk);
  if (self) {
    busy_ = false;
    done(QDialog::Accepted);
  }
}

QCoro::Task<QString> DublDialog::askSavePath() {
  const QPointer<DublDialog> self(this);
  const QPointer<QFileDialog> dialog =
      new QFileDialog(this, QStringLiteral("Сохранить резервную информацию в:"), startFolder());
  dialog->setObjectName(QStringLiteral("saveBackupDialog"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(QString::fromUtf8(kBackupFileName));
  const std::optional<int> code = co_await openAndAwait(dialog);
  if (!self || !dialog) {
    co_return QString();
  }
  dialog->deleteLater();
  const QStringList chosen = dialog->selectedFiles();
  if (code != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty()) {
    co_return QString();
  }
  co_return QFileInfo(chosen.first()).absoluteFilePath();
}

QCoro::Task<void> DublDialog::acceptRequest() {
  const QPointer<DublDialog> self(this);
  // A backup is made in a clean folder of its own.
  removeBackupWorkFolder();
  const DublRead read =
      co_await AcceptDublRequest(this, pasPhrase_.edit->text(), request_.edit->text(),
                                 puk_.edit->text(), pin_.edit->text(), false);
  QString error = read.error;
  if (error.isNull() && read.invite.isEmpty()) {
    error = QStringLiteral("Ошибка формирования информации для резервирования.");
  } else if (error.isNull() && read.filePath.isEmpty()) {
    error = QStringLiteral("Не удалось сохранить резервную информацию!");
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
      error = inWorkFolder ? QStringLiteral("Не удалось сохранить резервную информацию!")
                           : saveBackupCopy(read.filePath, target);
    }
  }
  // Nothing of the backup stays behind, whatever happened.
  removeBackupWorkFolder();
  if (!error.isNull()) {
    co_await failWith(error);
    co_return;
  }
  if (target.isEmpty()) {
    co_await MessageDialog::show(this, kMessageTitle, kCancelled, kOk);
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
  const QPointer<QFileDialog> dialog = new QFileDialog(
      this, QStringLiteral("Выберите файл с данными для резервной копии"), startFolder());
  dialog->setObjectName(QStringLiteral("chooseBackupDialog"));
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

QCoro::Task<void> DublDialog::acceptDubl() {
  const QPointer<DublDialog> self(this);
  const QString path = co_await askBackupFile();
  if (!self) {
    co_return;
  }
  if (path.isEmpty()) {
    co_await failWith(QStringLiteral("Не выбран файл с резервной копией"));
    co_return;
  }
  QByteArray bytes;
  QFile file(path);
  if (file.open(QIODevice::ReadOnly) && file.size() <= kBackupMaxFileSize) {
    bytes = file.readAll();
  }
  std::optional<BackupFile> backup = splitBackupFile(bytes);
  if (!backup) {
    co_await failWith(kBadFile);
    co_return;
  }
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
  co_await MessageDialog::show(this, kMessageTitle,
                               QStringLiteral("Резервирование КЕЛВО успешно завершено"), kOk);
  if (self) {
    busy_ = false;
    backupWritten_ = true;
    done(QDialog::Accepted);
  }
}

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
