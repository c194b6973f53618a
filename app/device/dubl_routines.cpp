#include "dubl_routines.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

#include "backup_content.h"
#include "backup_files.h"
#include "card_utils.h"
#include "dubl_checks.h"
#include "message_dialog.h"
#include "notepad/notepad_format.h"
#include "notepad/notepad_logic.h"
#include "progress_screen.h"

namespace kelvo::app {
namespace {

using client::CardWire;

const QString kOkAnswer = QStringLiteral("OK");
const QString kNewLine = QStringLiteral("\r\n");

// A text of the routines in the language chosen now; `source` is marked
// with QT_TRANSLATE_NOOP in the context "DublRoutines".
QString routineText(const char* source) {
  return QCoreApplication::translate(kDublTextContext, source);
}

constexpr char kOk[] = QT_TRANSLATE_NOOP("DublRoutines", "ОК");
constexpr char kCancel[] = QT_TRANSLATE_NOOP("DublRoutines", "Отмена");
// The prefixes of the token's message for a failure.
constexpr char kNotDone[] = QT_TRANSLATE_NOOP("DublRoutines", "Операция не выполнена! ");
constexpr char kNotCleaned[] = QT_TRANSLATE_NOOP("DublRoutines", "Не удалось очистить карту! ");
constexpr char kBackupNotWritten[] =
    QT_TRANSLATE_NOOP("DublRoutines", "Не удалось записать резервную информацию! ");
constexpr char kNotSaved[] =
    QT_TRANSLATE_NOOP("DublRoutines", "Не удалось сохранить резервную информацию!");
constexpr char kBadDublData[] =
    QT_TRANSLATE_NOOP("DublRoutines", "Ошибка формирования информации для дублирования.");
// Added on a line of its own to a failure after the backup token was wiped:
// the wipe took the temporary group and the request with it, so the file
// cannot be used again.
constexpr char kWipedNeedsNewRequest[] = QT_TRANSLATE_NOOP(
    "DublRoutines",
    "Резервное устройство КЕЛВО очищено, данный файл с резервной копией для него больше не "
    "подходит. Необходимо сформировать на нём новый запрос на резервирование и получить новый "
    "файл с резервной копией.");
// Added on a line of its own to a failed wipe of the backup token: whether
// the token was wiped before the failure is not known.
constexpr char kMaybeWipedNeedsNewRequest[] = QT_TRANSLATE_NOOP(
    "DublRoutines",
    "Если повторная запись из этого файла не удастся, необходимо сформировать на резервном "
    "устройстве КЕЛВО новый запрос на резервирование и получить новый файл с резервной копией.");

constexpr int kMaxDublAttempts = 20;
// The encryption mode of a group.
constexpr int kGroupMode = 3;
// The token's answer when the key of the group given cannot restore a
// file's session key: the group is not the one the file was encrypted for.
constexpr qint64 kKeyNotRestored = 113;

bool& runFlag() {
  static bool running = false;
  return running;
}

// True when a notepad block unpacks into a notepad: a block that does not
// is never carried to another token.
bool blockReadsCleanly(const QByteArray& block) {
  notepad::Notepad scratch;
  const auto* data = reinterpret_cast<const uint8_t*>(block.constData());
  const auto size = static_cast<size_t>(block.size());
  return notepad::readStoredBlock(data, size, size, scratch) == notepad::BlockRead::Ok;
}

// One routine's client and progress screen; the progress screen is closed
// and the client disconnected by `finish`, whatever happened before.
class DublSession {
 public:
  explicit DublSession(QWidget* context) : context_(context), wire_(newCardWire()) {
    runFlag() = false;
  }

  const std::shared_ptr<CardWire>& wire() const { return wire_; }
  QWidget* context() const { return context_.data(); }
  bool alive() const { return !context_.isNull(); }

  QCoro::Task<bool> connect(QString message) {
    return ConnectForDubl(context_.data(), wire_, std::move(message));
  }

  // Opens the progress screen; false when the screen the routine runs over
  // went away.
  QCoro::Task<bool> showProgress() {
    if (!alive()) {
      co_return false;
    }
    progress_ = co_await showProgressScreen(context_.data());
    runFlag() = true;
    co_return alive();
  }

  void closeProgress() {
    if (runFlag()) {
      progress_.close();
      runFlag() = false;
    }
  }

  // `prefix` followed by the token's message for the last failure.
  QCoro::Task<QString> tokenError(QString prefix) {
    const QString text = co_await wire_->readerGetError();
    co_return prefix + text;
  }

  // The main token's temporary group is on it from here until dropGroup.
  // (The backup token's is not held: it stays for a repeated run.)
  void holdGroup() { holdsGroup_ = true; }
  QCoro::Task<qint64> dropGroup() {
    holdsGroup_ = false;
    return wire_->readerDeleteGroup(QString::fromUtf8(kBackupGroupName));
  }

  // Ends the routine: a temporary group still held on the main token goes
  // (it never outlives a failed run there), the progress screen closes, the
  // client disconnects.
  QCoro::Task<void> finish() {
    if (holdsGroup_) {
      co_await dropGroup();
    }
    closeProgress();
    co_await wire_->readerDisconnect();
  }

  // Asks whether to go on without the notepad that could not be read; the
  // progress screen steps aside meanwhile.
  QCoro::Task<bool> goOnWithoutNotepad() {
    closeProgress();
    if (!alive()) {
      co_return false;
    }
    const QString answer = co_await MessageDialog::show(
        context_.data(), routineText(QT_TRANSLATE_NOOP("DublRoutines", "Предупреждение")),
        routineText(kDamagedNoteQuestion), routineText(kOk), routineText(kCancel));
    if (answer != kOkAnswer) {
      co_return false;
    }
    const bool reopened = co_await showProgress();
    co_return reopened;
  }

 private:
  QPointer<QWidget> context_;
  std::shared_ptr<CardWire> wire_;
  ProgressHandle progress_;
  bool holdsGroup_ = false;
};

// The start every routine shares: the user attaches the token, the progress
// screen opens and the PIN is verified. Null when all went well, else the
// message to show (`pinFailed` before the token's own).
QCoro::Task<QString> startSession(DublSession& session, QString message, QString pin,
                                  QString pinFailed) {
  const bool connected = co_await session.connect(message);
  bool shown = false;
  if (connected) {
    shown = co_await session.showProgress();
  }
  QString problem;
  if (!shown) {
    problem = routineText(kDublCancelled);
  } else {
    const qint64 verified = co_await session.wire()->readerVerifyPin(pin);
    if (verified != 0) {
      problem = co_await session.tokenError(pinFailed);
    }
  }
  wipeText(pin);
  co_return problem;
}

// The notepad block of the token behind the session's client: empty when
// it has none. Nothing when the block could not be read cleanly and the
// user chose to stop; empty too when they chose to go on without it.
QCoro::Task<std::optional<QByteArray>> readNoteBlock(DublSession& session) {
  StoredBlock note = co_await DublNoteGet(session.wire());
  if (note.code == kNoteOk && (note.block.isEmpty() || blockReadsCleanly(note.block))) {
    co_return std::move(note.block);
  }
  wipeBytes(note.block);
  if (!co_await session.goOnWithoutNotepad()) {
    co_return std::nullopt;
  }
  co_return QByteArray();
}

// Everything AcceptDublRequest does on the token; the message to show, or
// null. Writes what it read into `read` as it goes.
QCoro::Task<QString> acceptSteps(DublSession& session, const QString& pasPhrase,
                                 const QString& request, const QString& puk, const QString& pin,
                                 bool isDubl, DublRead& read) {
  QString connectText;
  QString failed;
  if (isDubl) {
    connectText = routineText(QT_TRANSLATE_NOOP(
        "DublRoutines",
        "Подключите только основное устройство КЕЛВО, с которого будет делаться дублирование. "
        "Другие КЕЛВО надо отключить."));
    failed = routineText(
        QT_TRANSLATE_NOOP("DublRoutines", "Не удалось сформировать дублируемую информацию! "));
  } else {
    connectText = routineText(QT_TRANSLATE_NOOP(
        "DublRoutines",
        "Подключите только основное устройство КЕЛВО, с которого будет делаться резервная копия. "
        "Другие КЕЛВО надо отключить."));
    failed = routineText(
        QT_TRANSLATE_NOOP("DublRoutines", "Не удалось сформировать резервную информацию! "));
  }
  const QString notStarted =
      co_await startSession(session, connectText, pin, routineText(kNotDone));
  if (!notStarted.isNull()) {
    co_return notStarted;
  }
  const std::shared_ptr<CardWire> wire = session.wire();
  if (!isDubl) {
    // A temporary group left by an earlier run that was cut short.
    co_await wire->readerDeleteGroup(QString::fromUtf8(kBackupGroupName));
  }
  QString data = co_await wire->readerGetDublData(puk);
  if (data.isEmpty()) {
    co_return co_await session.tokenError(failed);
  }
  QString invite;
  if (!isDubl) {
    if (co_await wire->readerCreateGroup(QString::fromUtf8(kBackupGroupName), pasPhrase) != 0) {
      wipeText(data);
      co_return co_await session.tokenError(failed);
    }
    session.holdGroup();
    invite =
        co_await wire->readerCreateInviteForGroup(QString::fromUtf8(kBackupGroupName), request);
    if (invite.isEmpty()) {
      wipeText(data);
      co_return co_await session.tokenError(failed);
    }
  }
  std::optional<QByteArray> note = co_await readNoteBlock(session);
  if (!note) {
    wipeText(data);
    co_return routineText(kDublCancelled);
  }
  if (isDubl) {
    read.dublData = std::move(data);
    read.noteBlock = std::move(*note);
    co_return QString();
  }

  std::optional<QByteArray> content = makeBackupContent(data, *note);
  wipeText(data);
  wipeBytes(*note);
  const QByteArray inviteBytes = QByteArray::fromHex(invite.toLatin1());
  if (!content || inviteBytes.size() != kBackupInviteSize) {
    if (content) {
      wipeBytes(*content);
    }
    co_return routineText(
        QT_TRANSLATE_NOOP("DublRoutines", "Ошибка формирования информации для резервирования."));
  }
  if (!prepareBackupWorkFolder()) {
    wipeBytes(*content);
    co_return routineText(kNotSaved);
  }
  read.filePath = backupWorkFolder() + QLatin1Char('/') + QString::fromUtf8(kBackupFileName);
  const qint64 encrypted =
      co_await wire->readerEncryptFile(*content, read.filePath, kGroupMode, QString(),
                                       QString::fromUtf8(kBackupGroupName), kBackupBlockFlag);
  wipeBytes(*content);
  if (encrypted != 0) {
    co_return co_await session.tokenError(failed);
  }
  QFile file(read.filePath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
      file.write(inviteBytes) != inviteBytes.size() || !file.flush()) {
    co_return routineText(kNotSaved);
  }
  file.close();
  co_await session.dropGroup();
  read.invite = invite;
  co_return QString();
}

// True when the temporary group is on the token behind `wire`. A list that
// cannot be read counts as without it: accepting the invitation then fails
// harmlessly if the group is there after all.
QCoro::Task<bool> holdsBackupGroup(const std::shared_ptr<CardWire>& wire) {
  const QStringList groups = co_await wire->readerGetGroupList();
  for (const QString& entry : groups) {
    if (groupRecordFromEntry(entry).name == QString::fromUtf8(kBackupGroupName)) {
      co_return true;
    }
  }
  co_return false;
}

// The backup-mode steps of PerformDubl: the content decrypted into an
// owner-only file (on the session's memory file system where there is one,
// else overwritten before it is removed), checked and split. The message to
// show, or null.
//
// The invitation works once: the temporary group it makes is kept until
// the token is wiped for the restore, so that a run cut short after the
// acceptance can be repeated with the same file. A group left by such a run
// is used instead of the invitation. When it cannot open the file (a group
// of another, older backup) it is deleted and this file's invitation is
// accepted: the file's CRC was checked before, so the refusal is the key's,
// never the file's.
QCoro::Task<QString> recoverBackup(DublSession& session, const QString& pasPhrase,
                                   const QString& invite, const QByteArray& encrypted,
                                   QString& dublData, QByteArray& noteBlock) {
  const std::shared_ptr<CardWire> wire = session.wire();
  const QString group = QString::fromUtf8(kBackupGroupName);
  SecretTempFile decrypted(QStringLiteral("kelvo_iq.backup.decr"));
  if (decrypted.path().isEmpty()) {
    co_return routineText(kBackupNotWritten);
  }
  const auto decrypt = [&]() {
    return wire->readerDecryptFile(encrypted, decrypted.path(), kGroupMode, QString(), group,
                                   kBackupBlockFlag);
  };
  bool opened = false;
  if (co_await holdsBackupGroup(wire)) {
    const qint64 code = co_await decrypt();
    if (code != 0 && code != kKeyNotRestored) {
      co_return co_await session.tokenError(routineText(kBackupNotWritten));
    }
    opened = code == 0;
    if (!opened && co_await wire->readerDeleteGroup(group) != 0) {
      co_return co_await session.tokenError(routineText(kBackupNotWritten));
    }
  }
  if (!opened) {
    if (co_await wire->readerAcceptInviteForGroup(group, pasPhrase, invite) != 0 ||
        co_await decrypt() != 0) {
      co_return co_await session.tokenError(routineText(kBackupNotWritten));
    }
  }
  QByteArray content;
  QFile file(decrypted.path());
  // Unbuffered: no copy of the content stays behind in a read buffer.
  if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
    content = file.readAll();
    file.close();
  }
  removeOverwritten(decrypted.path());
  std::optional<BackupParts> parts = readBackupContent(content);
  wipeBytes(content);
  // Everything that will be written is proved well formed before the wipe.
  if (!parts || !isDublDataText(parts->dublDataHex) ||
      (!parts->noteBlock.isEmpty() && !blockReadsCleanly(parts->noteBlock))) {
    if (parts) {
      wipeText(parts->dublDataHex);
      wipeBytes(parts->noteBlock);
    }
    co_return routineText(kBadBackupFile);
  }
  dublData = std::move(parts->dublDataHex);
  noteBlock = std::move(parts->noteBlock);
  co_return QString();
}

// The target's wipe and the data written into it, once its PIN was
// verified: the PUK first, so that a wrong one wipes nothing. The message
// to show, or null.
// `isBackup`: a failure from the wipe on says that the file is used up.
QCoro::Task<QString> writeTarget(DublSession& session, const QString& puk, const QString& dublData,
                                 const QByteArray& noteBlock, const QString& notWritten,
                                 bool isBackup) {
  const std::shared_ptr<CardWire> wire = session.wire();
  if (co_await wire->readerVerifyPUK(puk) != 0) {
    co_return co_await session.tokenError(routineText(kNotCleaned));
  }
  const qint64 cleaned = co_await wire->readerCleanCard();
  if (cleaned != 0) {
    co_return routineText(QT_TRANSLATE_NOOP("DublRoutines", "Не удалось очистить карту! (%1)"))
            .arg(cleaned) +
        (isBackup ? kNewLine + routineText(kMaybeWipedNeedsNewRequest) : QString());
  }
  const QString afterWipe = isBackup ? kNewLine + routineText(kWipedNeedsNewRequest) : QString();
  const qint64 written = co_await wire->readerSetDublData(puk, dublData);
  if (written != 0) {
    co_return notWritten.arg(written) + afterWipe;
  }
  if (!noteBlock.isEmpty()) {
    const int copied = co_await DublNoteSet(noteBlock, wire);
    if (copied != 0) {
      co_return routineText(
          QT_TRANSLATE_NOOP("DublRoutines", "Не удалось скопировать Блокнот! (%1)"))
              .arg(copied) +
          afterWipe;
    }
  }
  co_return QString();
}

// Everything PerformDubl does on the token; the message to show, or null.
QCoro::Task<QString> performSteps(DublSession& session, const QString& pasPhrase,
                                  const QString& invite, QString& dublData, QByteArray& content,
                                  const QString& puk, const QString& pin, bool isDubl) {
  QString connectText;
  QString notWritten;
  // The connection message with its warning, and the failure to write
  // with the token's code in place of %1.
  if (isDubl) {
    connectText = routineText(QT_TRANSLATE_NOOP(
        "DublRoutines",
        "Подключите только устройство КЕЛВО, котрое будет дублем основного. Другие КЕЛВО надо "
        "отключить.\r\nВнимание! Вся предыдущая информация с данного КЕЛВО будет удалена!"));
    notWritten = routineText(
        QT_TRANSLATE_NOOP("DublRoutines", "Не удалось записать дублируемую информацию! (%1)"));
  } else {
    connectText = routineText(QT_TRANSLATE_NOOP(
        "DublRoutines",
        "Подключите только резервное устройство КЕЛВО, на которое будет записываться резервная "
        "копия. Другие КЕЛВО надо отключить.\r\nВнимание! Вся предыдущая информация с данного "
        "КЕЛВО будет удалена!"));
    notWritten = routineText(
        QT_TRANSLATE_NOOP("DublRoutines", "Не удалось записать резервную информацию! (%1)"));
  }
  // What the target gets is proved whole before the token is even asked
  // for: the duplication data record by record and the notepad block
  // unpacked; the backup by its CRC (its content once it is decrypted).
  if (isDubl &&
      (!isDublDataText(dublData) || (!content.isEmpty() && !blockReadsCleanly(content)))) {
    co_return routineText(kBadDublData);
  }
  if (!isDubl && !isIntactEncryptedFile(content)) {
    co_return routineText(kBadBackupFile);
  }
  const QString notStarted =
      co_await startSession(session, connectText, pin, routineText(kNotDone));
  if (!notStarted.isNull()) {
    co_return notStarted;
  }
  const std::shared_ptr<CardWire> wire = session.wire();
  QByteArray noteBlock;
  if (isDubl) {
    noteBlock = std::move(content);
  } else {
    // The PIN and the PUK first: the invitation can be accepted only once,
    // and a mistyped one must not use it up.
    if (co_await wire->readerVerifyPUK(puk) != 0) {
      co_return co_await session.tokenError(routineText(kNotCleaned));
    }
    const QString problem =
        co_await recoverBackup(session, pasPhrase, invite, content, dublData, noteBlock);
    if (!problem.isNull()) {
      co_return problem;
    }
  }
  const QString problem =
      co_await writeTarget(session, puk, dublData, noteBlock, notWritten, !isDubl);
  wipeBytes(noteBlock);
  co_return problem;
}

}  // namespace

bool isPrecessRun() {
  return runFlag();
}

QCoro::Task<bool> ConnectForDubl(QWidget* context, std::shared_ptr<CardWire> wire,
                                 QString message) {
  const QPointer<QWidget> alive(context);
  const bool okMeansNfc = client::currentPlatform() == client::Platform::kIOS;
  QString shown = message;
  for (int attempt = 0; attempt < kMaxDublAttempts; ++attempt) {
    if (!alive) {
      co_return false;
    }
    const QString answer = co_await MessageDialog::show(
        context, routineText(QT_TRANSLATE_NOOP("DublRoutines", "Сообщение")), shown,
        routineText(kOk), routineText(kCancel));
    if (answer != kOkAnswer || !alive) {
      co_return false;
    }
    wire->Init(okMeansNfc);
    if (!okMeansNfc) {
      co_await wire->readerInit();
    }
    if (!alive) {
      co_return false;
    }
    if (co_await wire->readerConnect(alive.data()) == 0) {
      co_return true;
    }
    shown = routineText(QT_TRANSLATE_NOOP("DublRoutines", "Не удалось подключиться к КЕЛВО.\r\n%1"))
                .arg(message);
  }
  co_return false;
}

QCoro::Task<DublRead> AcceptDublRequest(QWidget* context, QString pasPhrase, QString request,
                                        QString puk, QString pin, bool isDubl) {
  DublSession session(context);
  DublRead read;
  QString error = co_await acceptSteps(session, pasPhrase, request, puk, pin, isDubl, read);
  wipeText(pasPhrase);
  wipeText(puk);
  wipeText(pin);
  co_await session.finish();
  if (!error.isNull()) {
    wipeText(read.dublData);
    wipeBytes(read.noteBlock);
    removeOverwritten(read.filePath);
    read = DublRead();
    read.error = std::move(error);
  }
  co_return read;
}

QCoro::Task<QString> PerformDubl(QWidget* context, QString pasPhrase, QString invite,
                                 QString dublData, QByteArray content, QString puk, QString pin,
                                 bool isDubl) {
  DublSession session(context);
  QString error =
      co_await performSteps(session, pasPhrase, invite, dublData, content, puk, pin, isDubl);
  wipeText(pasPhrase);
  wipeText(puk);
  wipeText(pin);
  wipeText(dublData);
  wipeBytes(content);
  co_await session.finish();
  co_return error;
}

QCoro::Task<DublRequest> CreateDublRequest(QWidget* context, QString pasPhrase, QString pin) {
  DublSession session(context);
  DublRequest answer;
  const QString failed = routineText(
      QT_TRANSLATE_NOOP("DublRoutines", "Не удалось сформировать запрос на резервирование! "));
  answer.error =
      co_await startSession(session,
                            routineText(QT_TRANSLATE_NOOP(
                                "DublRoutines",
                                "Подключите только резервное устройство КЕЛВО, на которое будет "
                                "записываться резервная копия. Другие КЕЛВО надо отключить.")),
                            pin, failed);
  if (answer.error.isNull()) {
    answer.request = co_await session.wire()->readerCreateRequestForGroup(pasPhrase);
    if (answer.request.isEmpty()) {
      answer.error = co_await session.tokenError(failed);
    }
  }
  wipeText(pasPhrase);
  wipeText(pin);
  co_await session.finish();
  co_return answer;
}

}  // namespace kelvo::app
