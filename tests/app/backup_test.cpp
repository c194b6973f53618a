// The backup copy as users drive it with two virtual tokens: the request
// made on the backup token, the backup file made on the main token (the
// save dialog cancelled once), a short and a damaged file refused before
// anything is wiped, and the file written onto the backup token, which then
// opens the main token's texts and holds its notepad. No temporary file is
// left anywhere, and the temporary group is gone from both tokens.
#include <QClipboard>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "app_bar.h"
#include "device/backup_content.h"
#include "device/dubl_card_page_new.h"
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

}  // namespace

class BackupTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void backupMadeAndWrittenBack();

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
  QVERIFY(answerConnect(kAttachBackupToWrite));
  const QString notWritten = QStringLiteral("Не удалось записать резервную информацию! ");
  const QString error = takeError();
  QVERIFY2(error.startsWith(notWritten) && error.size() > notWritten.size(), qPrintable(error));
  QCOMPARE(filesUnder(data_.path()) + filesUnder(runtime_.path()), QStringList());
  {
    Probe probe(kPinB);
    QVERIFY(probe.ok());
    QCOMPARE(probe.decrypt(sealedB), QStringLiteral("свой текст B"));
    QCOMPARE(probe.groups(), QStringList());
  }

  // The failed attempt used up B's request (a token accepts an invitation
  // once): a new request and file, as a user would make them.
  request = makeRequest(page);
  QVERIFY(!request.isEmpty());
  QVERIFY(swapTokens(harness, "b", "a", stateA));
  press(page, "tileAcceptRequest");
  QVERIFY(fillBackupDialog(kFileTitle, QString::fromLatin1(kPin), kPukA, request));
  QVERIFY(answerConnect(kAttachMain));
  QVERIFY(answerFileDialog(kSaveTitle, backupPath));
  QVERIFY(waitFor([&] { return !dialogOpen(kFileTitle); }, 30000));
  QVERIFY(swapTokens(harness, "a", "b", stateB));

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

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::BackupTest)
#include "backup_test.moc"
