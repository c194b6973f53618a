// The backup copy as users drive it with two virtual tokens: the request
// made on the backup token, the backup file made on the main token (the
// save dialog cancelled once), a short and a damaged file refused before
// anything is wiped, and the file written onto the backup token, which then
// opens the main token's texts and holds its notepad. No temporary file is
// left anywhere, and the temporary group is gone from both tokens. Then the
// same file after every kind of failed restore before the wipe: a wrong
// PIN or PUK, damaged copies, another backup's temporary group, the token
// pulled after each command or its wipe refused.
#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <string>
#include <utility>

#include "app_bar.h"
#include "device/backup_content.h"
#include "device/dubl_card_page_new.h"
#include "notepad/notepad_logic.h"
#include "device_flows.h"
#include "test_secrets.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36530;
constexpr char kSerialA[] = "4B454C564F1001";
constexpr char kSerialB[] = "4B454C564F1002";
const QString kPinB = QString::fromLatin1(kelvo::test::secrets::kPinB);
const QString kPukA = QString::fromLatin1(kelvo::test::secrets::kPuk);
const QString kPukB = QString::fromLatin1(kelvo::test::secrets::kPukB);
const std::string kOptionsB = std::string("--serial ") + kSerialB + " --pin " +
                              kelvo::test::secrets::kPinB + " --puk " + kelvo::test::secrets::kPukB;
const QString kPhrase = QString::fromLatin1(kelvo::test::secrets::kPhrase);

const QString kAttachBackup = QStringLiteral(
    "Подключите только резервное устройство КЕЛВО, на которое будет записываться резервная "
    "копия. Другие КЕЛВО надо отключить.");
const QString kAttachMain = QStringLiteral(
    "Подключите только основное устройство КЕЛВО, с которого будет делаться резервная копия. "
    "Другие КЕЛВО надо отключить.");
const QString kAttachBackupToWrite =
    kAttachBackup +
    QStringLiteral("\r\nВнимание! Вся предыдущая информация с данного КЕЛВО будет удалена!");
const QString kRequestIntro = QStringLiteral(
    "Нижеприведенные данные необходимо ввести в форму при формировании файла для "
    "резервирования. Данные автоматически скопированы в буфер обмена. \r\n\r\nДанные для "
    "отправки:\r\n");
const QString kBadFile = QStringLiteral("Некорректный файл с резервной копией");

// Every file below `folder`, however deep.
QStringList filesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    files << it.next();
  }
  return files;
}

// Fills the open backup dialog titled `title` and presses "ОК".
bool fillBackupDialog(const QString& title, const QString& pin, const QString& puk,
                      const QString& request = {}) {
  QDialog* dialog = waitForDialog(title);
  if (dialog == nullptr) {
    return false;
  }
  typeInto(find<QLineEdit>(dialog, QStringLiteral("pinField")), pin);
  if (!puk.isEmpty()) {
    typeInto(find<QLineEdit>(dialog, QStringLiteral("pukField")), puk);
  }
  typeInto(find<QLineEdit>(dialog, QStringLiteral("pasPhraseField")), kPhrase);
  if (!request.isEmpty()) {
    find<QLineEdit>(dialog, QStringLiteral("requestField"))->setText(request);
  }
  return pressButton(dialog, kOk);
}

// Answers the file dialog titled `title` with `path`, or cancels it when
// `path` is empty.
bool answerFileDialog(const QString& title, const QString& path) {
  auto* dialog = qobject_cast<QFileDialog*>(waitForDialog(title, 30000));
  if (dialog == nullptr) {
    qWarning("no file dialog \"%s\"", qPrintable(title));
    return false;
  }
  if (path.isEmpty()) {
    static_cast<QDialog*>(dialog)->done(QDialog::Rejected);
  } else {
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
  }
  return true;
}

const QString kFileTitle = QStringLiteral("Получить данные");
const QString kSaveTitle = QStringLiteral("Сохранить резервную информацию в:");

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs "Создать запрос" on the backup token (attached) and answers its
// messages; the request shown and put on the clipboard, or "".
QString makeRequest(QWidget* page) {
  press(page, "tileCreateRequest");
  if (!fillBackupDialog(QStringLiteral("Создать запрос"), kPinB, {}) ||
      !answerConnect(kAttachBackup)) {
    return {};
  }
  QDialog* shown = waitForDialog(kMessageTitle, 30000);
  const QString request = QGuiApplication::clipboard()->text();
  if (shown == nullptr || request.isEmpty() || dialogText(shown) != kRequestIntro + request ||
      !pressButton(shown, kOk)) {
    return {};
  }
  return waitFor([] { return !dialogOpen(QStringLiteral("Создать запрос")); }) ? request
                                                                               : QString();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Makes `in` the only token attached, in slot 0, in place of `out`.
bool swapTokens(AppHarness& harness, const std::string& out, const std::string& in,
                const std::string& state) {
  if (!harness.pcsc().Remove(out) || !harness.pcsc().Insert(in, state, 0)) {
    return false;
  }
  QTest::qWait(1500);
  return true;
}

const QString kWriteTitle = QStringLiteral("Записать данные");
const QString kChooseTitle = QStringLiteral("Выберите файл с данными для резервной копии");
const QString kWritten = QStringLiteral("Резервирование КЕЛВО успешно завершено");
const QString kBackupNotWritten = QStringLiteral("Не удалось записать резервную информацию! ");
const QString kWipedNote = QStringLiteral(
    "Резервное устройство КЕЛВО очищено, данный файл с резервной копией для него больше не "
    "подходит. Необходимо сформировать на нём новый запрос на резервирование и получить новый "
    "файл с резервной копией.");
const QString kMaybeWipedNote = QStringLiteral(
    "Если повторная запись из этого файла не удастся, необходимо сформировать на резервном "
    "устройстве КЕЛВО новый запрос на резервирование и получить новый файл с резервной копией.");

// The backup page, opened from the duplication page (the one on top, or a
// new one) with the hidden taps.
DublCardPageNew* openBackupPage(AppHarness& harness) {
  DublCardPage* dubl = top<DublCardPage>(harness);
  if (dubl == nullptr) {
    dubl = openDubl(harness);
  }
  if (dubl == nullptr) {
    return nullptr;
  }
  QTest::qWait(20);
  QWidget* title = dubl->findChild<AppBar*>()->titleArea();
  auto* pinField = find<QLineEdit>(dubl, QStringLiteral("srcPinField"));
  for (QWidget* target :
       {title, static_cast<QWidget*>(pinField), title, static_cast<QWidget*>(pinField), title}) {
    QTest::mouseClick(target, Qt::LeftButton);
  }
  return waitForTop<DublCardPageNew>(harness);
}

// "Считать данные" on the main token (attached) with `request`, saved to
// `path`.
bool makeBackupFile(QWidget* page, const QString& request, const QString& path) {
  press(page, "tileAcceptRequest");
  return fillBackupDialog(kFileTitle, QString::fromLatin1(kPin), kPukA, request) &&
         answerConnect(kAttachMain) && answerFileDialog(kSaveTitle, path) &&
         waitFor([] { return !dialogOpen(kFileTitle); }, 30000);
}

// A backup file made for `request` as the main token (attached) makes one,
// but of `content`: what a file of another program, or of a faulty one,
// might hold behind an intact encryption.
bool craftBackupFile(const QString& request, const QByteArray& content, const QString& path) {
  const auto wire = newCardWire();
  await(wire->readerInit());
  if (await(wire->readerConnect(nullptr)) != 0 ||
      await(wire->readerVerifyPin(QString::fromLatin1(kPin))) != 0) {
    return false;
  }
  const QString group = QString::fromUtf8(kBackupGroupName);
  await(wire->readerDeleteGroup(group));
  bool ok = await(wire->readerCreateGroup(group, kPhrase)) == 0;
  const QString invite = ok ? await(wire->readerCreateInviteForGroup(group, request)) : QString();
  ok = ok && !invite.isEmpty() &&
       await(wire->readerEncryptFile(content, path, 3, QString(), group, kBackupBlockFlag)) == 0;
  await(wire->readerDeleteGroup(group));
  await(wire->readerDisconnect());
  QFile file(path);
  return ok && file.open(QIODevice::WriteOnly | QIODevice::Append) &&
         file.write(QByteArray::fromHex(invite.toLatin1())) == kBackupInviteSize;
}

// The backup content: the duplication data and the notepad block behind
// their 16-bit lengths.
QByteArray backupContent(const QByteArray& dublData, const QByteArray& block) {
  QByteArray content;
  for (const QByteArray* part : {&dublData, &block}) {
    content.append(static_cast<char>(part->size() >> 8));
    content.append(static_cast<char>(part->size() & 0xFF));
    content.append(*part);
  }
  return content;
}

// How a restore ended: `error` empty on success, else the message shown;
// `asked` whether the token was asked for (the connection message came).
struct Restore {
  QString error;
  bool asked = false;
};

// "Записать данные" from the file `path` onto whatever is attached. A
// connection that fails (a token pulled while it connects) is given up
// with "Отмена".
Restore restoreFrom(QWidget* page, const QString& path, const QString& pin, const QString& puk) {
  Restore outcome;
  press(page, "tileAcceptDubl");
  if (!fillBackupDialog(kWriteTitle, pin, puk) || !answerFileDialog(kChooseTitle, path)) {
    outcome.error = QStringLiteral("(no dialog)");
    return outcome;
  }
  for (;;) {
    if (!waitFor([] { return dialogOpen(kErrorTitle) || dialogOpen(kMessageTitle); }, 60000)) {
      outcome.error = QStringLiteral("(no answer)");
      return outcome;
    }
    if (dialogOpen(kErrorTitle)) {
      outcome.error = takeError();
      if (outcome.error.isEmpty()) {
        outcome.error = QStringLiteral("(error not taken)");
      }
      waitFor([] { return !dialogOpen(kWriteTitle); });
      return outcome;
    }
    QPointer<QDialog> message = waitForDialog(kMessageTitle, 1000);
    if (message.isNull()) {
      continue;
    }
    const QString text = dialogText(message);
    if (text == kAttachBackupToWrite) {
      outcome.asked = true;
      pressButton(message, kOk);
    } else if (text == kNotConnected + kAttachBackupToWrite) {
      pressButton(message, kCancel);
    } else {
      if (text != kWritten) {
        outcome.error = QStringLiteral("(unexpected message) ") + text;
      }
      pressButton(message, kOk);
      waitFor([] { return !dialogOpen(kWriteTitle); });
      return outcome;
    }
    waitFor([&] { return message.isNull() || !message->isVisible(); });
  }
}

// The commands a token's serve processes have answered, in order.
QStringList loggedCommands(AppHarness& harness, const std::string& token) {
  QFile log(QString::fromStdString(harness.pcsc().TokenLog(token)));
  QStringList commands;
  if (log.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : log.readAll().split('\n')) {
      if (line.contains(" -> ")) {
        commands << QString::fromUtf8(line);
      }
    }
  }
  return commands;
}

bool awaitNoCard(const char* reader) {
  const char* wait = std::getenv("PCSC_WAIT");
  return wait != nullptr && kelvo::test::Run(std::string("'") + wait + "' nocard '" + reader +
                                             "' 15000");
}

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void backupMadeAndWrittenBack();
  void sameFileAfterAFailedRestore();

 private:
  QTemporaryDir data_;
  QTemporaryDir runtime_;
  QTemporaryDir files_;
};

void BackupTest::initTestCase() {
  AppHarness::useInstantWaits();
  QVERIFY(data_.isValid() && runtime_.isValid() && files_.isValid());
  // The application's support folder and the session's memory folder are
  // the test's own, so that whatever the backup leaves there shows.
  qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
}

void BackupTest::backupMadeAndWrittenBack() {
  AppHarness harness("backup", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  QVERIFY(!stateA.empty());
  const std::string stateB = harness.pcsc().Provision("b", kOptionsB);
  QVERIFY(!stateB.empty());
  QString sealedA;
  QStringList groupsA;
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Общая")));
    QVERIFY(probe.saveTables(sampleTables()));
    sealedA = probe.encrypt(QStringLiteral("для резерва"));
    QVERIFY(!sealedA.isEmpty());
    groupsA = probe.groups();
  }
  QString sealedB;
  QVERIFY(swapTokens(harness, "a", "b", stateB));
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    sealedB = probe.encrypt(QStringLiteral("свой текст B"));
    QVERIFY(!sealedB.isEmpty());
  }
  harness.start();
  QVERIFY(harness.startToMainPage(kPinB));

  // The backup page, through the duplication page's hidden taps.
  DublCardPage* dubl = openDubl(harness);
  QVERIFY(dubl != nullptr);
  QWidget* title = dubl->findChild<AppBar*>()->titleArea();
  auto* pinField = find<QLineEdit>(dubl, QStringLiteral("srcPinField"));
  for (QWidget* target :
       {title, static_cast<QWidget*>(pinField), title, static_cast<QWidget*>(pinField), title}) {
    QTest::mouseClick(target, Qt::LeftButton);
  }
  auto* page = waitForTop<DublCardPageNew>(harness);
  QVERIFY(page != nullptr);

  // 1. The request, on the backup token B.
  press(page, "tileCreateRequest");
  QDialog* dialog = waitForDialog(QStringLiteral("Создать запрос"));
  QVERIFY(dialog != nullptr);
  QVERIFY(find<QLineEdit>(dialog, QStringLiteral("pukField")) == nullptr);
  QVERIFY(find<QLineEdit>(dialog, QStringLiteral("requestField")) == nullptr);
  QCOMPARE(find<QLineEdit>(dialog, QStringLiteral("pasPhraseField"))->maxLength(), 30);
  QVERIFY(pressButton(dialog, kCancel));
  QVERIFY(waitFor([] { return !dialogOpen(QStringLiteral("Создать запрос")); }));
  QString request = makeRequest(page);
  QVERIFY(!request.isEmpty());

  // 2. The file, on the main token A; the save dialog cancelled once
  // leaves the dialog open and nothing on disk.
  press(page, "tileAcceptRequest");
  QVERIFY(fillBackupDialog(kFileTitle, QString::fromLatin1(kPin), kPukA, request));
  QVERIFY(waitFor([] { return dialogOpen(kMessageTitle); }));
  QVERIFY(swapTokens(harness, "b", "a", stateA));
  QVERIFY(answerConnect(kAttachMain));
  QVERIFY(answerFileDialog(kSaveTitle, {}));
  const QString cancelled = QStringLiteral("Действие отменено");
  QVERIFY(answerDialog(kMessageTitle, kOk, &cancelled));
  QTest::qWait(100);
  QVERIFY(dialogOpen(kFileTitle));
  QCOMPARE(filesUnder(data_.path()), QStringList());
  QVERIFY(pressButton(waitForDialog(kFileTitle), kOk));
  QVERIFY(answerConnect(kAttachMain));
  const QString backupPath = files_.filePath(QStringLiteral("kelvo_iq.backup"));
  QVERIFY(answerFileDialog(kSaveTitle, backupPath));
  QVERIFY(waitFor([&] { return !dialogOpen(kFileTitle); }, 30000));
  QByteArray backup = readFile(backupPath);
  QVERIFY(backup.size() >= kBackupMinFileSize);
  QCOMPARE(filesUnder(data_.path()), QStringList());
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    QCOMPARE(probe.groups(), groupsA);
  }

  // 3. Written back onto B. A 71-byte file is refused before any token
  // contact; a damaged one at the decryption, before the wipe.
  const QString writeTitle = QStringLiteral("Записать данные");
  const QString chooseTitle = QStringLiteral("Выберите файл с данными для резервной копии");
  const QString shortPath = files_.filePath(QStringLiteral("short.backup"));
  QVERIFY(writeFile(shortPath, backup.left(71)));
  press(page, "tileAcceptDubl");
  QVERIFY(fillBackupDialog(writeTitle, kPinB, kPukB));
  QVERIFY(answerFileDialog(chooseTitle, shortPath));
  QCOMPARE(takeError(), kBadFile);
  QVERIFY(waitFor([&] { return !dialogOpen(writeTitle); }));
  QVERIFY(!dialogOpen(kMessageTitle));

  QVERIFY(swapTokens(harness, "a", "b", stateB));
  QByteArray damaged = backup;
  damaged[damaged.size() / 3] = static_cast<char>(damaged.at(damaged.size() / 3) ^ 0x20);
  const QString damagedPath = files_.filePath(QStringLiteral("damaged.backup"));
  QVERIFY(writeFile(damagedPath, damaged));
  press(page, "tileAcceptDubl");
  QVERIFY(fillBackupDialog(writeTitle, kPinB, kPukB));
  QVERIFY(answerFileDialog(chooseTitle, damagedPath));
  // Its CRC does not hold: refused before the token is asked for.
  QCOMPARE(takeError(), kBadFile);
  QCOMPARE(filesUnder(data_.path()) + filesUnder(runtime_.path()), QStringList());
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QCOMPARE(probe.decrypt(sealedB), QStringLiteral("свой текст B"));
    QCOMPARE(probe.groups(), QStringList());
  }

  // A mistyped PUK is refused before the invitation is used: the same file
  // then goes through.
  press(page, "tileAcceptDubl");
  QVERIFY(fillBackupDialog(writeTitle, kPinB, kPukA));
  QVERIFY(answerFileDialog(chooseTitle, backupPath));
  QVERIFY(answerConnect(kAttachBackupToWrite));
  const QString notCleaned = QStringLiteral("Не удалось очистить карту! ");
  const QString wrongPuk = takeError();
  QVERIFY2(wrongPuk.startsWith(notCleaned) && wrongPuk.size() > notCleaned.size(),
           qPrintable(wrongPuk));

  press(page, "tileAcceptDubl");
  QVERIFY(fillBackupDialog(writeTitle, kPinB, kPukB));
  QVERIFY(answerFileDialog(chooseTitle, backupPath));
  QVERIFY(answerConnect(kAttachBackupToWrite));
  const QString written = QStringLiteral("Резервирование КЕЛВО успешно завершено");
  QVERIFY(answerDialog(kMessageTitle, kOk, &written));
  QVERIFY(waitForTop<DublCardPage>(harness) == dubl);
  QCOMPARE(filesUnder(data_.path()) + filesUnder(runtime_.path()), QStringList());

  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QCOMPARE(probe.decrypt(sealedA), QStringLiteral("для резерва"));
    QCOMPARE(probe.groups(), groupsA);
    const auto tables = probe.tables();
    QVERIFY(tables.has_value());
    QVERIFY(*tables == sampleTables());
  }
  QVERIFY(swapTokens(harness, "b", "a", stateA));
  Probe probe(QString::fromLatin1(kPin));
  QVERIFY(probe.ok());
  QCOMPARE(probe.groups(), groupsA);
}

// A restore that fails before the wipe keeps what a repeated run needs: a
// wrong PIN, a wrong PUK, a damaged copy of the file, and the backup token
// pulled after each command up to the wipe are each followed by a restore
// from the same good file that goes through. A temporary group of another
// backup on the token does not stand in the way. Pulled right after the
// wipe, the message says that a new request and file are needed.
void BackupTest::sameFileAfterAFailedRestore() {
  AppHarness harness("backup_retry", kPort);
  QVERIFY(harness.pcsc().started());
  const std::string stateA = harness.addToken("a", std::string("--serial ") + kSerialA, 0);
  QVERIFY(!stateA.empty());
  const std::string stateB = harness.pcsc().Provision("b", kOptionsB);
  QVERIFY(!stateB.empty());
  QString sealedA;
  QStringList groupsA;
  {
    Probe probe(QString::fromLatin1(kPin));
    QVERIFY(probe.ok());
    QVERIFY(probe.createGroup(QStringLiteral("Общая")));
    QVERIFY(probe.saveTables(sampleTables()));
    sealedA = probe.encrypt(QStringLiteral("для резерва"));
    QVERIFY(!sealedA.isEmpty());
    groupsA = probe.groups();
  }
  QString sealedB;
  QVERIFY(swapTokens(harness, "a", "b", stateB));
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    sealedB = probe.encrypt(QStringLiteral("свой текст B"));
    QVERIFY(!sealedB.isEmpty());
  }
  harness.start();
  QVERIFY(harness.startToMainPage(kPinB));
  DublCardPageNew* page = openBackupPage(harness);
  QVERIFY(page != nullptr);

  // Two requests of B, and a file for each made on A; two more for files
  // whose content is malformed behind an intact encryption (a token keeps
  // its last four requests). A cut notepad block is the duplication
  // test's.
  const QString request1 = makeRequest(page);
  const QString request2 = makeRequest(page);
  QVERIFY(!request1.isEmpty() && !request2.isEmpty());
  QStringList craftedRequests;
  for (int i = 0; i < 2; ++i) {
    craftedRequests << makeRequest(page);
    QVERIFY(!craftedRequests.last().isEmpty());
  }
  QVERIFY(swapTokens(harness, "b", "a", stateA));
  QStringList crafted;
  {
    const auto wire = newCardWire();
    await(wire->readerInit());
    QCOMPARE(await(wire->readerConnect(nullptr)), qint64{0});
    QCOMPARE(await(wire->readerVerifyPin(QString::fromLatin1(kPin))), qint64{0});
    const QByteArray block = await(DublNoteGet(wire)).block;
    await(wire->readerDisconnect());
    QVERIFY(!block.isEmpty());
    const QByteArray contents[] = {
        backupContent(QByteArray(), block),                       // no duplication data
        backupContent(QByteArray::fromHex("0105AABBCC"), block),  // a record cut
    };
    for (int i = 0; i < 2; ++i) {
      crafted << files_.filePath(QStringLiteral("crafted%1.backup").arg(i));
      QVERIFY2(craftBackupFile(craftedRequests.at(i), contents[i], crafted.last()),
               qPrintable(crafted.last()));
    }
  }
  // Saved under the name the dialog proposes, then put aside.
  const QString saved = files_.filePath(QStringLiteral("kelvo_iq.backup"));
  const QString path1 = files_.filePath(QStringLiteral("first.backup"));
  const QString path2 = files_.filePath(QStringLiteral("second.backup"));
  for (const auto& [request, path] : {std::pair{request1, path1}, std::pair{request2, path2}}) {
    QFile::remove(saved);
    QVERIFY(makeBackupFile(page, request, saved));
    QVERIFY(QFile::rename(saved, path));
  }
  QVERIFY(harness.pcsc().Remove("a"));
  const QByteArray file1 = readFile(path1);
  QVERIFY(file1.size() >= kBackupMinFileSize);

  // B as it was before any restore, served from either slot in turn.
  const QString fresh = QString::fromStdString(stateB) + QStringLiteral(".fresh");
  QVERIFY(QFile::copy(QString::fromStdString(stateB), fresh));
  int slot = 0;
  const auto insertB = [&](const std::string& options, bool reset) {
    if (reset && (!QFile::remove(QString::fromStdString(stateB)) ||
                  !QFile::copy(fresh, QString::fromStdString(stateB)))) {
      return false;
    }
    slot = 1 - slot;
    return awaitNoCard(slot == 0 ? kelvo::test::PcscEnv::kReader0
                                 : kelvo::test::PcscEnv::kReader1) &&
           harness.pcsc().Insert("b", stateB, slot, options);
  };
  // B untouched: its own key, no group but the temporary one at most.
  const auto untouched = [&] {
    Probe probe(kPinB);
    const QStringList groups = probe.groups();
    return probe.ok() && probe.decrypt(sealedB) == QStringLiteral("свой текст B") &&
           (groups.isEmpty() ||
            (groups.size() == 1 &&
             groupRecordFromEntry(groups.first()).name == QString::fromUtf8(kBackupGroupName)));
  };
  const auto restored = [&] {
    Probe probe(kPinB);
    const auto tables = probe.tables();
    return probe.ok() && probe.decrypt(sealedA) == QStringLiteral("для резерва") &&
           probe.groups() == groupsA && tables.has_value() && *tables == sampleTables();
  };
  const auto reopen = [&] {
    page = openBackupPage(harness);
    return page != nullptr;
  };

  // Wrong PIN, wrong PUK, a copy damaged in its encrypted part (refused
  // before any token contact) and one damaged in its invitation (refused by
  // the token), then the good file.
  QVERIFY(insertB("", true));
  Restore run = restoreFrom(page, path1, QStringLiteral("kvPIN-0000"), kPukB);
  QVERIFY2(run.error.startsWith(QStringLiteral("Операция не выполнена! ")), qPrintable(run.error));
  QVERIFY(untouched());
  run = restoreFrom(page, path1, kPinB, kPukA);
  QVERIFY2(run.error.startsWith(QStringLiteral("Не удалось очистить карту! ")),
           qPrintable(run.error));
  QVERIFY(untouched());
  QByteArray damaged = file1;
  damaged[60] = static_cast<char>(damaged.at(60) ^ 0x01);
  const QString damagedPath = files_.filePath(QStringLiteral("damaged.backup"));
  QVERIFY(writeFile(damagedPath, damaged));
  run = restoreFrom(page, damagedPath, kPinB, kPukB);
  QCOMPARE(run.error, kBadFile);
  QVERIFY(!run.asked);
  damaged = file1;
  damaged[damaged.size() - 5] = static_cast<char>(damaged.at(damaged.size() - 5) ^ 0x01);
  QVERIFY(writeFile(damagedPath, damaged));
  run = restoreFrom(page, damagedPath, kPinB, kPukB);
  QVERIFY2(run.error.startsWith(kBackupNotWritten), qPrintable(run.error));
  QVERIFY(untouched());
  // Decrypted, its content is refused before the wipe.
  for (const QString& path : crafted) {
    run = restoreFrom(page, path, kPinB, kPukB);
    QVERIFY2(run.error == kBadFile, qPrintable(path + QStringLiteral(": ") + run.error));
    QVERIFY2(run.asked, qPrintable(path));
    QVERIFY2(untouched(), qPrintable(path));
  }
  run = restoreFrom(page, path1, kPinB, kPukB);
  QCOMPARE(run.error, QString());
  QVERIFY(restored());
  QVERIFY(harness.pcsc().Stop("b"));
  QVERIFY(reopen());

  // The temporary group of the first file on B, as a run of it cut short
  // after the acceptance leaves it: the second file still goes through.
  QVERIFY(insertB("", true));
  {
    const auto wire = newCardWire();
    await(wire->readerInit());
    QCOMPARE(await(wire->readerConnect(nullptr)), qint64{0});
    QCOMPARE(await(wire->readerVerifyPin(kPinB)), qint64{0});
    const std::optional<BackupFile> parts = splitBackupFile(file1);
    QVERIFY(parts.has_value());
    QCOMPARE(await(wire->readerAcceptInviteForGroup(QString::fromUtf8(kBackupGroupName), kPhrase,
                                                     parts->inviteHex)),
             qint64{0});
    await(wire->readerDisconnect());
  }
  run = restoreFrom(page, path2, kPinB, kPukB);
  QCOMPARE(run.error, QString());
  QVERIFY(restored());
  QVERIFY(harness.pcsc().Stop("b"));
  QVERIFY(reopen());

  // Once unfaulted, counting B's commands: the wipe is command W.
  QVERIFY(insertB("--verbose", true));
  const qsizetype logged = loggedCommands(harness, "b").size();
  run = restoreFrom(page, path1, kPinB, kPukB);
  QCOMPARE(run.error, QString());
  const QStringList commands = loggedCommands(harness, "b").mid(logged);
  qsizetype wipe = 0;
  while (wipe < commands.size() && !commands.at(wipe).contains(QStringLiteral("INS 38"))) {
    ++wipe;
  }
  QVERIFY2(wipe > 5 && wipe < commands.size(), "no wipe among the commands");
  QVERIFY(harness.pcsc().Stop("b"));
  QVERIFY(reopen());

  // Pulled after each command up to the wipe, then put back: the same file
  // goes through. Pulled right after the wipe: the message says so.
  for (qsizetype k = 1; k <= wipe + 1; ++k) {
    const QByteArray label = "pulled after command " + QByteArray::number(k);
    QVERIFY2(insertB("--verbose --remove-after " + std::to_string(k), true), label);
    run = restoreFrom(page, path1, kPinB, kPukB);
    QVERIFY2(!run.error.isEmpty(), label);
    QVERIFY2(harness.pcsc().AwaitGone("b"), label);
    QVERIFY2(awaitNoCard(slot == 0 ? kelvo::test::PcscEnv::kReader0
                                   : kelvo::test::PcscEnv::kReader1),
             label);
    if (k > wipe) {
      QVERIFY2(run.error.contains(kWipedNote), qPrintable(run.error));
      break;
    }
    QVERIFY2(!run.error.contains(kWipedNote), label);
    QVERIFY2(insertB("", false), label);
    QVERIFY2(untouched(), label);
    run = restoreFrom(page, path1, kPinB, kPukB);
    QVERIFY2(run.error.isEmpty(), qPrintable(QString::fromLatin1(label) + ": " + run.error));
    QVERIFY2(restored(), label);
    QVERIFY2(harness.pcsc().Stop("b"), label);
    QVERIFY2(reopen(), label);
  }

  // The wipe itself refused (not carried out): whether a token was wiped
  // is not known then, so the message says what to do if another try
  // fails; here the token kept everything and the same file goes through.
  QVERIFY(insertB("--status-at " + std::to_string(wipe + 1) + " --status-word 6581", true));
  run = restoreFrom(page, path1, kPinB, kPukB);
  QVERIFY2(run.error.startsWith(QStringLiteral("Не удалось очистить карту! (")) &&
               run.error.contains(kMaybeWipedNote) && !run.error.contains(kWipedNote),
           qPrintable(run.error));
  QVERIFY(untouched());
  run = restoreFrom(page, path1, kPinB, kPukB);
  QCOMPARE(run.error, QString());
  QVERIFY(restored());
  QVERIFY(harness.pcsc().Stop("b"));
  QCOMPARE(filesUnder(data_.path()) + filesUnder(runtime_.path()), QStringList());
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::BackupTest)
#include "backup_test.moc"
