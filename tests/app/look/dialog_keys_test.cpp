// Which dialogs Escape and the window's close button may close: the message
// dialogs and the progress dialogs only through their own buttons (they
// ignore both and offer no close button); every form dialog with "Отмена"
// closes on Escape and on the close button as on "Отмена". A plain QtTest
// program over the dialogs themselves, no token.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "def.h"
#include "device/dubl_dialog.h"
#include "groups/group_dialog.h"
#include "groups/group_invite_dialog.h"
#include "message_dialog.h"
#include "notepad/notepad_field_dialog.h"
#include "notepad/notepad_table_dialog.h"
#include "password_dialog.h"
#include "progress_screen.h"
#include "workspace/circle_progress_dialog.h"

namespace kelvo::app::test {

using Make = std::function<QDialog*(QWidget*)>;

// Runs one test body per table row: a row names a dialog, gives a factory for it and says whether
// it may be closed. The row holds a factory, not a dialog, because the body needs a fresh dialog
// for Escape and another for the close button.
class DialogKeysTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void escapeAndCloseButton_data();
  void escapeAndCloseButton();

 private:
  // Parent of all the dialogs, shown once before the first row and reset after the last.
  std::unique_ptr<QWidget> window_;
};

void DialogKeysTest::initTestCase() {
  window_ = std::make_unique<QWidget>();
  window_->resize(480, 800);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void DialogKeysTest::cleanupTestCase() {
  window_.reset();
}

void DialogKeysTest::escapeAndCloseButton_data() {
  QTest::addColumn<Make>("make");
  QTest::addColumn<bool>("closable");
  // The parameter type Make turns each lambda into the std::function that the "make" column was
  // declared with; a bare lambda has its own type and would not match the column.
  const auto row = [](const char* name, Make make, bool closable) {
    QTest::newRow(name) << std::move(make) << closable;
  };
  row("message, one button", [](QWidget* p) {
    return new MessageDialog(p, QStringLiteral("Сообщение"), QStringLiteral("Текст"),
                             QStringLiteral("ОК"));
  }, false);
  row("message, two buttons", [](QWidget* p) {
    return new MessageDialog(p, QStringLiteral("Предупреждение"), QStringLiteral("Текст"),
                             QStringLiteral("Да"), QStringLiteral("Отмена"));
  }, false);
  row("message with data", [](QWidget* p) {
    return new MessageDialog(p, QStringLiteral("Сообщение"), QStringLiteral("Запрос:"),
                             QStringLiteral("ОК"), {}, QString(96, QLatin1Char('A')));
  }, false);
  row("progress", [](QWidget* p) {
    return new ProgressScreen(p, QStringLiteral("Операция выполняется..."));
  }, false);
  row("file progress", [](QWidget* p) { return new CircleProgressDialog(p); }, false);
  row("PIN", [](QWidget* p) { return new PasswordDialog(p, PasMode::ModePIN, false); }, true);
  row("PUK", [](QWidget* p) { return new PasswordDialog(p, PasMode::ModePUK, false); }, true);
  row("notepad table", [](QWidget* p) { return new NotepadTableDialog(p); }, true);
  row("notepad field", [](QWidget* p) { return new NotepadFieldDialog(p, 3); }, true);
  row("duplicate request", [](QWidget* p) {
    return new DublDialog(p, DublMode::createRequest);
  }, true);
  row("group create", [](QWidget* p) {
    return new GroupDialog(p, GroupChangeMode::createGroup, 0);
  }, true);
  row("group request", [](QWidget* p) {
    return new GroupInviteDialog(p, GroupInviteMode::createRequest, 0);
  }, true);
}

void DialogKeysTest::escapeAndCloseButton() {
  QFETCH(Make, make);
  QFETCH(bool, closable);
  // By Escape first, then by the window's close button.
  for (int way = 0; way < 2; ++way) {
    QDialog* dialog = make(window_.get());
    // The unique_ptr below owns the dialog. If closing deleted it too, the later isVisible() and
    // result() would read freed memory and the owner would delete it twice.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Also removes a dialog that refused to close, so the second way starts with none left open
    // over the window.
    std::unique_ptr<QDialog> owner(dialog);
    // open() returns at once, while exec() would block here and the key or close() below would
    // never be sent.
    dialog->open();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QCOMPARE(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint), closable);
    if (way == 0) {
      // With no focused child the key goes to the dialog itself.
      QWidget* focus = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
      // An edit gets text first, so the row also shows that Escape in a filled field still reaches
      // the dialog.
      if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        QTest::keyClicks(edit, QStringLiteral("abc"));
      }
      QTest::keyClick(focus, Qt::Key_Escape);
    } else {
      dialog->close();
    }
    QApplication::processEvents();
    // A closable dialog must now be hidden, any other must still be showing.
    QCOMPARE(dialog->isVisible(), !closable);
    if (closable) {
      // Rejected is the result of "Отмена"; a close that counted as Accepted would fail here.
      QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
  }
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::DialogKeysTest)
#include "dialog_keys_test.moc"
