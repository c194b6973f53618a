// Every interactive widget a user meets on the way through the screens has
// an objectName (tests and tools find it by that) and a name that a screen
// reader reads out: the Russian caption or hint.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

#include "app_driver.h"
#include "app_harness.h"
#include "main_page.h"
#include "navigator.h"
#include "password_change_page.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36410;

bool interactive(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
         qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QTabBar*>(widget) != nullptr;
}

// The interactive widgets under `root` that lack an objectName or a name a
// screen reader can read, described for the failure message.
QStringList unnamed(QWidget* root) {
  QStringList faults;
  const auto widgets = root->findChildren<QWidget*>();
  for (QWidget* widget : widgets) {
    if (!widget->isVisible() || !interactive(widget)) {
      continue;
    }
    // Qt's own parts of a composite widget (a line edit's clear button, a
    // scroll area's bars) are named by Qt.
    if (widget->objectName().startsWith(QLatin1String("qt_"))) {
      continue;
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
    if (widget->objectName().isEmpty() || name.trimmed().isEmpty()) {
      faults << QStringLiteral("%1 \"%2\" in %3 (accessible name \"%4\")")
                    .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(),
                         root->objectName(), name);
    }
  }
  return faults;
}

}  // namespace

class AccessibilityTest : public QObject {
  Q_OBJECT
 private slots:
  void everyScreenNamesItsControls();
};

void AccessibilityTest::everyScreenNamesItsControls() {
  AppHarness harness("accessibility", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0C01", 0).empty());
  MyApp* app = harness.start();
  QStringList faults = unnamed(app);

  // The default-PUK question and the PIN dialog on the way in.
  click(find<QWidget>(app, QStringLiteral("startUsbButton")));
  QDialog* question = waitForDialog(QStringLiteral("Сообщение"));
  QVERIFY(question != nullptr);
  faults << unnamed(question);
  QVERIFY(pressButton(question, QStringLiteral("Отмена")));
  QDialog* pin = waitForDialog(QStringLiteral("ПИН код"));
  QVERIFY(pin != nullptr);
  faults << unnamed(pin);
  typeInto(find<QWidget>(pin, QStringLiteral("passwordField")), QString::fromLatin1(kPin));
  QVERIFY(pressButton(pin, QStringLiteral("ОК")));
  QVERIFY(waitFor([&] { return qobject_cast<MainPage*>(app->navigator()->top()) != nullptr; }));
  auto* main = qobject_cast<MainPage*>(app->navigator()->top());

  // Each tab's workspace.
  auto* tabs = find<QTabBar>(main, QStringLiteral("modeTabs"));
  QVERIFY(tabs != nullptr);
  for (int tab = 0; tab < tabs->count(); ++tab) {
    tabs->setCurrentIndex(tab);
    QVERIFY(waitFor([&] { return main->currentTab() == tab; }));
    // The group tab reads the group list at once; let it settle.
    QTest::qWait(300);
    faults << unnamed(main);
  }

  // The pages of the menu, each closed again by its back arrow.
  const char* const actions[] = {"settingsAction", "aboutAction", "passwordsAction"};
  for (const char* action : actions) {
    auto* entry = main->findChild<QAction*>(QLatin1String(action));
    QVERIFY2(entry != nullptr, action);
    entry->trigger();
    QVERIFY(waitFor([&] { return app->navigator()->top() != main; }));
    Page* page = app->navigator()->top();
    faults << unnamed(page);
    if (QLatin1String(action) == QLatin1String("passwordsAction")) {
      click(find<QWidget>(page, QStringLiteral("tileChangePIN")));
      QVERIFY(waitFor([&] {
        return qobject_cast<PasswordChangePage*>(app->navigator()->top()) != nullptr;
      }));
      Page* change = app->navigator()->top();
      faults << unnamed(change);
      click(find<QWidget>(change, QStringLiteral("backButton")));
      QVERIFY(waitFor([&] { return app->navigator()->top() == page; }));
    }
    click(find<QWidget>(page, QStringLiteral("backButton")));
    QVERIFY(waitFor([&] { return app->navigator()->top() == main; }));
  }

  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::AccessibilityTest)
#include "accessibility_test.moc"
