// The device screens in English: the device page, its wipe warning, the
// duplication page with an error line, the backup page and a backup step's
// dialog show no Cyrillic letter once English is installed, and turn back
// to Russian at once, while they are open, when Russian is installed again.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app_bar.h"
#include "app_driver.h"
#include "app_flows.h"
#include "app_harness.h"
#include "device/device_settings_page.h"
#include "device/dubl_card_page.h"
#include "device/dubl_card_page_new.h"
#include "device_flows.h"
#include "english_texts.h"
#include "ui_language.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36770;

QString titleOf(const QWidget* page) {
  const auto* title = page->findChild<QLabel*>(QStringLiteral("appBarTitleText"));
  return title != nullptr ? title->text() : QString();
}

QString textOf(const QWidget* root, const char* name) {
  const auto* button = find<QAbstractButton>(root, QLatin1String(name));
  return button != nullptr ? button->text() : QString();
}

// The caption above the field named `name`.
QString captionOf(const QWidget* root, const char* name) {
  const auto* edit = find<QLineEdit>(root, QLatin1String(name));
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (edit != nullptr && label->buddy() == edit) {
      return label->text();
    }
  }
  return QString();
}

}  // namespace

class DeviceEnglishTest : public QObject {
  Q_OBJECT
 private slots:
  void deviceScreensInEnglish();
  void cleanup() { i18n::install(i18n::Language::Russian); }
};

void DeviceEnglishTest::deviceScreensInEnglish() {
  AppHarness harness("device_english", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0E01", 0).empty());
  harness.start();
  QVERIFY(harness.startToMainPage());
  QVERIFY(i18n::install(i18n::Language::English));

  // The device page and its wipe warning.
  DeviceSettingsPage* device = openDevice(harness);
  QVERIFY(device != nullptr);
  QCOMPARE(cyrillicTexts(device), QStringList());
  QCOMPARE(titleOf(device), QStringLiteral("Token management"));
  QCOMPARE(textOf(device, "tileDubl"), QStringLiteral("Make a duplicate"));
  press(device, "tileClear");
  QDialog* warning = waitForDialog(QStringLiteral("Warning"));
  QVERIFY(warning != nullptr);
  QCOMPARE(cyrillicTexts(warning), QStringList());
  QVERIFY(pressButton(warning, QStringLiteral("Cancel")));
  QVERIFY(waitFor([&] { return !warning->isVisible(); }));

  // Russian again while the page is open, then English.
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(titleOf(device), QStringLiteral("Управление устройством"));
  QCOMPARE(device->accessibleName(), QStringLiteral("Управление устройством"));
  QCOMPARE(textOf(device, "tileDubl"), QStringLiteral("Сделать дубликат"));
  QCOMPARE(textOf(device, "tileClear"), QStringLiteral("Очистить устройство"));
  QVERIFY(i18n::install(i18n::Language::English));
  QCOMPARE(textOf(device, "tileClear"), QStringLiteral("Wipe the token"));

  // The duplication page, with the error line of an empty field.
  press(device, "tileDubl");
  DublCardPage* dubl = waitForTop<DublCardPage>(harness);
  QVERIFY(dubl != nullptr);
  QCOMPARE(captionOf(dubl, "srcPukField"), QStringLiteral("PUK of the main KELVO"));
  press(dubl, "dublButton");
  auto* error = find<QLabel>(dubl, QStringLiteral("srcPukFieldError"));
  QVERIFY(waitFor([&] { return error->isVisible(); }));
  QCOMPARE(error->text(), QStringLiteral("Enter the PUK of the main KELVO"));
  QCOMPARE(cyrillicTexts(dubl), QStringList());
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(titleOf(dubl), QStringLiteral("Сделать дубликат"));
  QCOMPARE(error->text(), QStringLiteral("Необходимо ввести PUK основного КЕЛВО"));
  QCOMPARE(captionOf(dubl, "dstPinField"), QStringLiteral("ПИН дубля КЕЛВО"));
  QCOMPARE(find<QLineEdit>(dubl, QStringLiteral("dstPinField"))->accessibleName(),
           QStringLiteral("ПИН дубля КЕЛВО"));
  QVERIFY(i18n::install(i18n::Language::English));

  // The backup page and the dialog of its first step.
  QTest::qWait(20);
  QWidget* title = dubl->findChild<AppBar*>()->titleArea();
  auto* pinField = find<QLineEdit>(dubl, QStringLiteral("srcPinField"));
  for (QWidget* target :
       {title, static_cast<QWidget*>(pinField), title, static_cast<QWidget*>(pinField), title}) {
    QTest::mouseClick(target, Qt::LeftButton);
  }
  DublCardPageNew* backup = waitForTop<DublCardPageNew>(harness);
  QVERIFY(backup != nullptr);
  QCOMPARE(cyrillicTexts(backup), QStringList());
  QCOMPARE(titleOf(backup), QStringLiteral("Backup"));
  press(backup, "tileCreateRequest");
  QDialog* step = waitForWindowNamed<QDialog>(QStringLiteral("dublDialog"));
  QVERIFY(step != nullptr);
  QCOMPARE(cyrillicTexts(step), QStringList());
  QCOMPARE(step->windowTitle(), QStringLiteral("Create request"));
  QCOMPARE(captionOf(step, "pasPhraseField"), QStringLiteral("Backup pass phrase"));

  // Russian again while the dialog is open: its texts and the page's.
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(step->windowTitle(), QStringLiteral("Создать запрос"));
  QCOMPARE(find<QLabel>(step, QStringLiteral("dublDialogTitle"))->text(),
           QStringLiteral("Создать запрос"));
  QCOMPARE(captionOf(step, "pinField"), QStringLiteral("ПИН"));
  QCOMPARE(captionOf(step, "pasPhraseField"), QStringLiteral("Парольная фраза резервной копии"));
  QCOMPARE(textOf(step, "okButton"), QStringLiteral("ОК"));
  QCOMPARE(textOf(backup, "tileAcceptDubl"),
           QStringLiteral("Записать зарезервированные\r\nданные"));
  QVERIFY(pressButton(step, QStringLiteral("Отмена")));
  QVERIFY(waitFor([&] { return !step->isVisible(); }));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::DeviceEnglishTest)
#include "device_english_test.moc"
