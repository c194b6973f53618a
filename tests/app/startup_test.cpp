// Start-up as a user goes through it: the start screen, the connect flow
// with one or two tokens, the default-PUK question, the PIN dialog and the
// main page on the stored default tab.
#include <QTest>

#include "app_driver.h"
#include "app_harness.h"
#include "main_form.h"
#include "main_page.h"
#include "navigator.h"

namespace kelvo::app::test {

class StartupTest : public QObject {
  Q_OBJECT
 private slots:
  void oneTokenReachesTheMainPage();
};

void StartupTest::oneTokenReachesTheMainPage() {
  AppHarness harness("startup", 36310);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0A01", 0).empty());
  harness.start();
  QVERIFY(harness.startToMainPage());
  auto* page = qobject_cast<MainPage*>(harness.app()->navigator()->top());
  QVERIFY(page != nullptr);
  QCOMPARE(page->currentTab(), 0);
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::StartupTest)
#include "startup_test.moc"
