// screenshot_tour: shows the application's window as kelvo_cipher does (the
// same start-up steps, the same MainWindow), drives it as a user would with
// the token attached to the running PC/SC service, and saves a picture of
// the screen at each stop into the folder given as its argument:
//
//   01-start.png         the start screen
//   02-pin.png           the PIN dialog with two digits typed
//   03-main-light.png    the main page, light theme, first tab
//   04-encrypted.png     a Russian text encrypted, the ciphertext below
//   05-main-dark.png     the dark theme, point-to-point tab
//   06-settings.png      the settings screen
//   07-about.png         the About screen
//   08-passwords.png     the password management screen
//   09-11                a file chosen, a file run's progress (both themes)
//   12-notepad-empty.png the notepad without tables
//   13-notepad-record.png a new record with its four fields typed
//   14-notepad-records.png a table's records, not saved yet
//   15-notepad-settings.png the notepad's settings
//   16-notepad-template.png the record template
//   17-18                the saved tables and a record with its hidden value
//                        shown, dark theme
//   19-groups.png        the group screen with two groups of its administrator
//   20-group-invite.png  the dialog "Принять запрос" for the selected group
//   21-device.png        the device screen
//   22-dubl.png          the duplication screen, its first two fields typed
//   23-backup.png        the backup screen, reached by its hidden taps
//   24-backup-dialog.png the dialog "Получить данные" (light: the dark theme
//                        is switched on the main page only)
//   25-device-dark.png   the device screen, dark theme
//   26-33                the wide window (1280x800): the main page with an
//                        encrypted text in both themes, a chosen file, the
//                        notepad, the group screen, the device screen with
//                        the token's identity in both themes, the settings
//
// No dialog of the duplication, the backup or the wipe is ever confirmed:
// the token stays as it is.
//
// Preferences go to a temporary folder: the user's own stay untouched. A
// picture is the screen's content over the window and any dialog on top of
// it, so it needs a real display (scripts/screenshots.sh runs it under
// Xvfb). Exits with 1 and says which step failed when a widget does not
// show up in time.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "allocator_tuning.h"
#include "app_bar.h"
#include "app_driver.h"
#include "host_setup.h"
#include "main_window.h"
#include "my_app.h"
#include "navigator.h"

namespace {

using kelvo::app::test::find;
using kelvo::app::test::waitFor;

// The demo token's PIN (kelvo_vtoken's default); nothing secret.
constexpr char kDemoPin[] = "1234";
constexpr char kDemoPuk[] = "12345678";
constexpr int kWaitMs = 30000;
// How long a screen is left to settle (the mode notice of a new workspace
// lasts 700 ms, animations and the first paints less) before its picture.
constexpr int kSettleMs = 1000;

const QString kPlainText = QStringLiteral(
    "Встреча переносится на четверг, 10:00, у главного входа. Документы по проекту «Север» "
    "возьмите с собой.");
const QString kPassPhrase = QStringLiteral("весенний ветер");

struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& what) {
  throw StepFailed(what.toStdString());
}

// Runs the event loop for `ms` milliseconds.
void settle(int ms = kSettleMs) {
  waitFor([] { return false; }, ms);
}

QString fieldText(const QWidget* field) {
  if (const auto* line = qobject_cast<const QLineEdit*>(field)) {
    return line->text();
  }
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(field)) {
    return plain->toPlainText();
  }
  if (const auto* rich = qobject_cast<const QTextEdit*>(field)) {
    return rich->toPlainText();
  }
  return {};
}

// Makes `window` the active window, as a click into it would (without a
// window manager the X server gives the focus only when asked).
void activate(QWidget* window) {
  if (window->isActiveWindow()) {
    return;
  }
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 2000)) {
    QApplication::setActiveWindow(window);
  }
}

// Types `text` into `field` key by key, each key carrying its character (so
// Cyrillic letters arrive as typed on a Russian keyboard).
void typeText(QWidget* field, const QString& text) {
  activate(field->window());
  field->setFocus(Qt::MouseFocusReason);
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
  }
  QApplication::processEvents();
}

class Tour {
 public:
  Tour(kelvo::host::MainWindow& window, const QString& folder) : window_(window), folder_(folder) {}

  void run() {
    startScreen();
    pinDialog();
    mainPage();
    encryptText();
    darkTheme();
    settingsScreen();
    aboutScreen();
    passwordsScreen();
    fileScreens();
    notepadScreens();
    groupScreens();
    deviceScreens();
    wideScreens();
  }

  // The step under way, for the failure message.
  const char* step() const { return step_; }

 private:
  kelvo::app::Navigator* navigator() const {
    auto* root = window_.findChild<kelvo::app::MyApp*>();
    return root != nullptr ? root->navigator() : nullptr;
  }
  kelvo::app::Page* topPage() const {
    kelvo::app::Navigator* nav = navigator();
    return nav != nullptr ? nav->top() : nullptr;
  }

  // The visible widget of type T named `name` in the window, once it shows.
  template <typename T>
  T* waitForWidget(const QString& name, const QWidget* root = nullptr) {
    T* found = nullptr;
    waitFor(
        [&] {
          found = find<T>(root != nullptr ? root : &window_, name);
          return found != nullptr && found->isVisible();
        },
        kWaitMs);
    if (found == nullptr || !found->isVisible()) {
      fail(QStringLiteral("no visible \"%1\" within %2 s").arg(name).arg(kWaitMs / 1000));
    }
    return found;
  }

  // Waits until the page named `name` is the top page of the stack.
  kelvo::app::Page* waitForPage(const QString& name) {
    const bool shown = waitFor(
        [&] {
          kelvo::app::Page* top = topPage();
          return top != nullptr && top->objectName() == name && top->isVisible();
        },
        kWaitMs);
    if (!shown) {
      kelvo::app::Page* top = topPage();
      fail(QStringLiteral("the page \"%1\" did not open (the top page is \"%2\")")
               .arg(name, top != nullptr ? top->objectName() : QStringLiteral("none")));
    }
    return topPage();
  }

  // Triggers the menu entry named `action` of the top page's app bar.
  void chooseMenuEntry(const QString& action) {
    kelvo::app::Page* page = topPage();
    auto* entry = page != nullptr ? page->findChild<QAction*>(action) : nullptr;
    if (entry == nullptr) {
      fail(QStringLiteral("the menu has no entry \"%1\"").arg(action));
    }
    entry->trigger();
  }

  // Leaves the top page with its back arrow.
  void goBack(const QString& to) {
    // The flow that opened the page, or closed the last dialog, goes on
    // from the event loop.
    settle(100);
    kelvo::app::Page* page = topPage();
    auto* back =
        page != nullptr ? find<QAbstractButton>(page, QStringLiteral("backButton")) : nullptr;
    if (back == nullptr || !back->isVisible()) {
      fail(QStringLiteral("the page \"%1\" has no back arrow")
               .arg(page != nullptr ? page->objectName() : QString()));
    }
    kelvo::app::test::click(back);
    waitForPage(to);
  }

  // Saves the screen's content over the window and every dialog shown on
  // top of it as `name` in the output folder.
  void shoot(const QString& name) {
    settle();
    QRect area = window_.frameGeometry();
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget* widget : tops) {
      if (widget != &window_ && widget->isVisible() && qobject_cast<const QDialog*>(widget)) {
        area |= widget->frameGeometry();
      }
    }
    QScreen* screen = window_.screen();
    area &= screen->geometry();
    const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(folder_).filePath(name);
    if (picture.isNull() || !picture.save(path)) {
      fail(QStringLiteral("could not save %1").arg(path));
    }
    std::printf("saved %s\n", qPrintable(path));
  }

  void startScreen() {
    step_ = "start screen";
    waitForWidget<QAbstractButton>(QStringLiteral("startUsbButton"));
    shoot(QStringLiteral("01-start.png"));
  }

  // "Старт с USB", the default-PUK question declined, then the PIN dialog
  // with two digits typed.
  void pinDialog() {
    step_ = "PIN dialog";
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("startUsbButton")));
    QDialog* pin = nullptr;
    QString surprise;
    waitFor(
        [&] {
          if (QDialog* message = kelvo::app::test::waitForDialog(QStringLiteral("Сообщение"), 0)) {
            const QString text = kelvo::app::test::dialogText(message);
            if (!text.startsWith(QStringLiteral("Установлено значение PUK"))) {
              surprise = text;
              return true;
            }
            if (auto* cancel = find<QAbstractButton>(message, QStringLiteral("cancelButton"))) {
              kelvo::app::test::click(cancel);
            }
          }
          pin = kelvo::app::test::waitForDialog(QStringLiteral("ПИН код"), 0);
          return pin != nullptr;
        },
        kWaitMs);
    if (!surprise.isEmpty()) {
      fail(QStringLiteral("the application says \"%1\"").arg(surprise));
    }
    if (pin == nullptr) {
      fail(QStringLiteral("no dialog \"ПИН код\"; the start screen says \"%1\"").arg(statusText()));
    }
    auto* field = waitForWidget<QLineEdit>(QStringLiteral("passwordField"), pin);
    typeText(field, QString::fromLatin1(kDemoPin).left(2));
    shoot(QStringLiteral("02-pin.png"));
    typeText(field, QString::fromLatin1(kDemoPin).mid(2));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("okButton"), pin));
  }

  QString statusText() const {
    const auto* label = window_.findChild<QWidget*>(QStringLiteral("statusText"));
    return label != nullptr ? label->property("text").toString() : QString();
  }

  void mainPage() {
    step_ = "main page";
    waitForPage(QStringLiteral("mainPage"));
    waitForWidget<QWidget>(QStringLiteral("upperField"), topPage());
    shoot(QStringLiteral("03-main-light.png"));
  }

  // The text typed into the upper field, the pass phrase typed twice (the
  // first press of "Зашифровать" asks for its repetition), the ciphertext
  // awaited in the lower field.
  void encryptText(const QString& shot = QStringLiteral("04-encrypted.png")) {
    step_ = "encryption";
    kelvo::app::Page* page = topPage();
    auto* upper = waitForWidget<QWidget>(QStringLiteral("upperField"), page);
    auto* lower = waitForWidget<QWidget>(QStringLiteral("lowerField"), page);
    typeText(upper, kPlainText);
    auto* button = waitForWidget<QAbstractButton>(QStringLiteral("mainButton"), page);
    auto* phrase = waitForWidget<QLineEdit>(QStringLiteral("pasPhraseField"), page);
    typeText(phrase, kPassPhrase);
    kelvo::app::test::click(button);
    // The field now asks for the repetition: emptied and focused.
    if (!waitFor([&] { return phrase->isVisible() && phrase->text().isEmpty(); }, kWaitMs)) {
      fail(QStringLiteral("the pass phrase field did not ask for the repetition"));
    }
    typeText(phrase, kPassPhrase);
    kelvo::app::test::click(button);
    awaitTokenCall([&] { return !fieldText(lower).isEmpty() && !progressShown(); },
                   QStringLiteral("the encryption"));
    shoot(shot);
  }

  static bool progressShown() {
    const auto tops = QApplication::topLevelWidgets();
    for (const QWidget* widget : tops) {
      if (widget->objectName() == QStringLiteral("progressScreen") && widget->isVisible()) {
        return true;
      }
    }
    return false;
  }

  // Turns the dark theme on or off with the settings screen's switch and
  // returns to the main page; the switch's state is stored as a user's
  // would be.
  void setDarkTheme(bool dark) {
    chooseMenuEntry(QStringLiteral("settingsAction"));
    kelvo::app::Page* page = waitForPage(QStringLiteral("settingsPage"));
    auto* toggle = find<QAbstractButton>(page, QStringLiteral("darkThemeSwitch"));
    if (toggle == nullptr) {
      fail(QStringLiteral("the settings screen has no \"darkThemeSwitch\""));
    }
    if (toggle->isChecked() != dark) {
      kelvo::app::test::click(toggle);
    }
    if (!waitFor([&] { return toggle->isChecked() == dark; }, kWaitMs)) {
      fail(QStringLiteral("the dark theme switch did not change"));
    }
    goBack(QStringLiteral("mainPage"));
  }

  void darkTheme() {
    step_ = "dark theme";
    setDarkTheme(true);
    auto* tabs = waitForWidget<QTabBar>(QStringLiteral("modeTabs"), topPage());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    if (!waitFor([&] { return tabs->currentIndex() == 1; }, kWaitMs)) {
      fail(QStringLiteral("the point-to-point tab did not open"));
    }
    shoot(QStringLiteral("05-main-dark.png"));
  }

  void settingsScreen() {
    step_ = "settings";
    chooseMenuEntry(QStringLiteral("settingsAction"));
    waitForPage(QStringLiteral("settingsPage"));
    shoot(QStringLiteral("06-settings.png"));
    goBack(QStringLiteral("mainPage"));
    // The remaining screens in the light theme again.
    setDarkTheme(false);
  }

  void aboutScreen() {
    step_ = "About";
    chooseMenuEntry(QStringLiteral("aboutAction"));
    waitForPage(QStringLiteral("aboutPage"));
    shoot(QStringLiteral("07-about.png"));
    goBack(QStringLiteral("mainPage"));
  }

  void passwordsScreen() {
    step_ = "password management";
    chooseMenuEntry(QStringLiteral("passwordsAction"));
    waitForPage(QStringLiteral("passwordChangeSelectPage"));
    shoot(QStringLiteral("08-passwords.png"));
    goBack(QStringLiteral("mainPage"));
  }

  // A file chosen for encryption with the field's chooser: the workspace in
  // file mode with the fast-mode box; then a token-mode run of a larger file
  // with its progress dialog, in both themes, each cancelled.
  void fileScreens() {
    step_ = "files";
    if (!files_.isValid()) {
      fail(QStringLiteral("no temporary folder for the files"));
    }
    const QString source = files_.filePath(QStringLiteral("Отчёт за квартал.pdf"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(2 * 1024 * 1024, 'k'))) {
      fail(QStringLiteral("could not write %1").arg(source));
    }
    file.close();
    activate(&window_);
    auto* tabs = waitForWidget<QTabBar>(QStringLiteral("modeTabs"), topPage());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    chooseFile(source);
    shoot(QStringLiteral("09-file.png"));
    // The runs read a larger file under the same name, so that each lasts
    // long enough to be pictured and cancelled (a 2 MiB run may end within
    // the picture's settling time).
    if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(48 * 1024 * 1024, 'k'))) {
      fail(QStringLiteral("could not write %1").arg(source));
    }
    file.close();
    runUntilProgress(QStringLiteral("10-file-progress.png"));
    setDarkTheme(true);
    activate(&window_);
    runUntilProgress(QStringLiteral("11-file-progress-dark.png"));
    setDarkTheme(false);
  }

  void chooseFile(const QString& path) {
    kelvo::app::Page* page = topPage();
    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("selectFileEncButton"), page));
    auto* chooser = qobject_cast<QFileDialog*>(
        kelvo::app::test::waitForDialog(QStringLiteral("Выберите файл для зашифрования"), kWaitMs));
    if (chooser == nullptr) {
      fail(QStringLiteral("no file chooser"));
    }
    chooser->selectFile(path);
    static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
    auto* upper = waitForWidget<QWidget>(QStringLiteral("upperField"), page);
    if (!waitFor([&] { return fieldText(upper) == QFileInfo(path).fileName(); }, kWaitMs)) {
      fail(QStringLiteral("the chosen file is not shown"));
    }
  }

  // Starts the file's encryption (the output proposed in the save dialog),
  // shoots the progress dialog once the time left shows, and cancels.
  void runUntilProgress(const QString& name) {
    kelvo::app::Page* page = topPage();
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("mainButton"), page));
    QDialog* save = kelvo::app::test::waitForDialog(
        QStringLiteral("Сохранить зашифрованный файл как:"), kWaitMs);
    if (save == nullptr) {
      fail(QStringLiteral("no save dialog"));
    }
    save->done(QDialog::Accepted);
    QWidget* progress = nullptr;
    waitFor(
        [&] {
          if (QDialog* warning =
                  kelvo::app::test::waitForDialog(QStringLiteral("Предупреждение"), 0)) {
            kelvo::app::test::pressButton(warning, QStringLiteral("ОК"));
          }
          progress = kelvo::app::test::waitForDialog(QStringLiteral("Операция выполняется..."), 0);
          const auto* left = progress != nullptr
                                 ? progress->findChild<QWidget*>(QStringLiteral("timeLeft"))
                                 : nullptr;
          return left != nullptr && !left->property("text").toString().isEmpty();
        },
        kWaitMs);
    if (progress == nullptr) {
      fail(QStringLiteral("no progress dialog"));
    }
    shoot(name);
    kelvo::app::test::pressButton(static_cast<QDialog*>(progress), QStringLiteral("Прервать"));
    QDialog* cancelled = kelvo::app::test::waitForDialog(QStringLiteral("Ошибка"), kWaitMs);
    if (cancelled == nullptr) {
      fail(QStringLiteral("the cancelled run said nothing"));
    }
    kelvo::app::test::pressButton(cancelled, QStringLiteral("ОК"));
    waitFor([&] { return !cancelled->isVisible(); }, kWaitMs);
  }

  // Names a new table through the notepad's add button and its dialog.
  void addTable(const QString& name) {
    activate(&window_);
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("addButton"), topPage()));
    QDialog* dialog =
        kelvo::app::test::waitForDialog(QStringLiteral("Введите имя создаваемой Таблицы"), kWaitMs);
    if (dialog == nullptr) {
      QStringList open;
      for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
          open << widget->objectName() + QLatin1Char('/') + widget->windowTitle();
        }
      }
      fail(QStringLiteral("no dialog for the table's name (shown: %1)").arg(open.join(u", ")));
    }
    typeText(waitForWidget<QLineEdit>(QStringLiteral("tableName"), dialog), name);
    kelvo::app::test::pressButton(dialog, QStringLiteral("ОК"));
    waitFor([&] { return !dialog->isVisible(); }, kWaitMs);
    settle(100);
  }

  // Taps the row `row` of the notepad's list.
  void tapRow(int row) {
    // The flow that closed the last dialog goes on from the event loop.
    settle(100);
    activate(&window_);
    auto* list = waitForWidget<QListWidget>(QStringLiteral("notepadList"), topPage());
    if (row >= list->count()) {
      fail(QStringLiteral("the notepad's list has no row %1").arg(row));
    }
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(row)).center());
  }

  // A new record with its four fields filled; `shot` names a picture of it
  // taken before "ОК" (none when empty).
  void addRecord(const QStringList& values, const QString& shot = {}) {
    settle(100);
    activate(&window_);
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("addButton"), topPage()));
    kelvo::app::Page* record = waitForPage(QStringLiteral("notepadRecordPage"));
    for (int i = 0; i < values.size(); ++i) {
      typeText(waitForWidget<QWidget>(QStringLiteral("fieldValue%1").arg(i), record), values[i]);
    }
    if (!shot.isEmpty()) {
      shoot(shot);
    }
    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("recordOkButton"), record));
    waitForPage(QStringLiteral("notepadPage"));
  }

  // Leaves the notepad from its list of tables, saving what changed.
  void leaveNotepadSaving() {
    goBackTo(QStringLiteral("notepadPage"));
    kelvo::app::Page* page = topPage();
    settle(100);
    kelvo::app::test::click(find<QAbstractButton>(page, QStringLiteral("backButton")));
    if (!kelvo::app::test::answerDialog(QStringLiteral("Предупреждение"), QStringLiteral("Да")) ||
        !kelvo::app::test::answerDialog(QStringLiteral("Сообщение"), QStringLiteral("ОК"))) {
      fail(QStringLiteral("the notepad was not saved"));
    }
    waitForPage(QStringLiteral("mainPage"));
  }

  // The back arrow of the notepad's records (it stays on the notepad page).
  void goBackTo(const QString& page) {
    settle(100);
    auto* back = find<QAbstractButton>(topPage(), QStringLiteral("backButton"));
    kelvo::app::test::click(back);
    waitForPage(page);
    settle(300);
  }

  // The notepad with two tables and two records: the records with the
  // unsaved-changes line, a record being written, the settings page and the
  // template; then, saved, the list and a record in the dark theme.
  void notepadScreens() {
    step_ = "notepad";
    activate(&window_);
    chooseMenuEntry(QStringLiteral("notepadAction"));
    waitForPage(QStringLiteral("notepadPage"));
    shoot(QStringLiteral("12-notepad-empty.png"));
    addTable(QStringLiteral("Почта"));
    addTable(QStringLiteral("Банки и платежи"));
    tapRow(0);
    addRecord({QStringLiteral("Рабочая почта"), QStringLiteral("Вход только из офиса или по VPN"),
               QStringLiteral("https://mail.example.ru"), QStringLiteral("Осень-2026!")},
              QStringLiteral("13-notepad-record.png"));
    addRecord({QStringLiteral("Личная почта"), QString(),
               QStringLiteral("https://post.example.com"), QStringLiteral("зелёный чай")});
    shoot(QStringLiteral("14-notepad-records.png"));
    chooseMenuEntry(QStringLiteral("notepadSettingsAction"));
    kelvo::app::Page* settings = waitForPage(QStringLiteral("notepadSettingsPage"));
    shoot(QStringLiteral("15-notepad-settings.png"));
    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("tileTemplate"), settings));
    waitForPage(QStringLiteral("notepadRecordColumnPage"));
    shoot(QStringLiteral("16-notepad-template.png"));
    goBack(QStringLiteral("notepadSettingsPage"));
    goBack(QStringLiteral("notepadPage"));
    leaveNotepadSaving();

    setDarkTheme(true);
    activate(&window_);
    chooseMenuEntry(QStringLiteral("notepadAction"));
    waitForPage(QStringLiteral("notepadPage"));
    shoot(QStringLiteral("17-notepad-tables-dark.png"));
    tapRow(0);
    settle(300);
    tapRow(0);
    kelvo::app::Page* record = waitForPage(QStringLiteral("notepadRecordPage"));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("showButton3"), record));
    shoot(QStringLiteral("18-notepad-record-dark.png"));
    goBack(QStringLiteral("notepadPage"));
    goBackTo(QStringLiteral("notepadPage"));
    goBack(QStringLiteral("mainPage"));
    setDarkTheme(false);
  }

  // Waits until `done` holds, answering on the way what a token call may
  // ask (the PIN again, a warning); fails on an error message.
  void awaitTokenCall(const std::function<bool()>& done, const QString& what) {
    QString error;
    const bool finished = waitFor(
        [&] {
          if (QDialog* warning =
                  kelvo::app::test::waitForDialog(QStringLiteral("Предупреждение"), 0)) {
            kelvo::app::test::pressButton(warning, QStringLiteral("ОК"));
          }
          if (QDialog* again = kelvo::app::test::waitForDialog(QStringLiteral("ПИН код"), 0)) {
            if (auto* field = find<QLineEdit>(again, QStringLiteral("passwordField"))) {
              typeText(field, QString::fromLatin1(kDemoPin));
              kelvo::app::test::pressButton(again, QStringLiteral("ОК"));
            }
          }
          if (QDialog* failed = kelvo::app::test::waitForDialog(QStringLiteral("Ошибка"), 0)) {
            error = kelvo::app::test::dialogText(failed);
            return true;
          }
          return done();
        },
        kWaitMs);
    if (!error.isEmpty()) {
      fail(QStringLiteral("%1 failed: \"%2\"").arg(what, error));
    }
    if (!finished) {
      fail(QStringLiteral("%1 did not finish within %2 s").arg(what).arg(kWaitMs / 1000));
    }
  }

  // Creates the group `name` (its administrator: this token) through the
  // tile "Создать группу" and its dialog.
  void createGroup(const QString& name) {
    settle(100);
    activate(&window_);
    kelvo::app::Page* page = topPage();
    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("tileCreateGroup"), page));
    QDialog* dialog = kelvo::app::test::waitForDialog(QStringLiteral("Создать группу"), kWaitMs);
    if (dialog == nullptr) {
      fail(QStringLiteral("no dialog \"Создать группу\""));
    }
    typeText(waitForWidget<QLineEdit>(QStringLiteral("groupNameField"), dialog), name);
    typeText(waitForWidget<QLineEdit>(QStringLiteral("pasPhraseField"), dialog), kPassPhrase);
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("okButton"), dialog));
    const QPointer<QDialog> open(dialog);
    awaitTokenCall([&] { return open.isNull() || !open->isVisible(); },
                   QStringLiteral("the group \"%1\"").arg(name));
  }

  // The group screen with two groups made here, then the dialog of the
  // tile "Принять запрос" for the selected one, left with "Отмена".
  void groupScreens() {
    step_ = "groups";
    activate(&window_);
    chooseMenuEntry(QStringLiteral("groupsAction"));
    // Reading the group list may ask for the PIN first.
    awaitTokenCall(
        [&] {
          kelvo::app::Page* top = topPage();
          return top != nullptr && top->objectName() == QStringLiteral("groupManagementPage") &&
                 top->isVisible();
        },
        QStringLiteral("the group screen"));
    kelvo::app::Page* page = topPage();
    createGroup(QStringLiteral("Работа"));
    createGroup(QStringLiteral("Семья"));
    auto* list = waitForWidget<QListWidget>(QStringLiteral("groupList"), page);
    if (!waitFor([&] { return list->count() >= 2; }, kWaitMs)) {
      fail(QStringLiteral("the group list shows %1 rows, not 2").arg(list->count()));
    }
    settle(100);
    activate(&window_);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    if (!waitFor([&] { return list->currentRow() == 0; }, kWaitMs)) {
      fail(QStringLiteral("the first group is not selected"));
    }
    shoot(QStringLiteral("19-groups.png"));

    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptRequest"), page));
    QDialog* dialog = kelvo::app::test::waitForDialog(QStringLiteral("Принять запрос"), kWaitMs);
    if (dialog == nullptr) {
      fail(QStringLiteral("no dialog \"Принять запрос\""));
    }
    shoot(QStringLiteral("20-group-invite.png"));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("cancelButton"), dialog));
    const QPointer<QDialog> open(dialog);
    if (!waitFor([&] { return open.isNull() || !open->isVisible(); }, kWaitMs)) {
      fail(QStringLiteral("the dialog \"Принять запрос\" did not close"));
    }
    goBack(QStringLiteral("mainPage"));
  }

  // A press of the left button on the top page's app bar title.
  void tapTitle(kelvo::app::Page* page) {
    auto* bar = page->findChild<kelvo::app::AppBar*>();
    if (bar == nullptr || bar->titleArea() == nullptr) {
      fail(QStringLiteral("the page \"%1\" has no app bar title").arg(page->objectName()));
    }
    QTest::mouseClick(bar->titleArea(), Qt::LeftButton);
    QApplication::processEvents();
  }

  // The device screen, the duplication screen with two fields typed, the
  // backup screen behind its hidden taps and its dialog "Получить данные"
  // (cancelled); then the device screen again in the dark theme. Nothing
  // is confirmed: the token is neither copied nor wiped.
  void deviceScreens() {
    step_ = "device";
    activate(&window_);
    chooseMenuEntry(QStringLiteral("deviceAction"));
    kelvo::app::Page* device = waitForPage(QStringLiteral("deviceSettingsPage"));
    waitForWidget<QAbstractButton>(QStringLiteral("tileDubl"), device);
    shoot(QStringLiteral("21-device.png"));

    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("tileDubl"), device));
    kelvo::app::Page* dubl = waitForPage(QStringLiteral("dublCardPage"));
    auto* srcPuk = waitForWidget<QLineEdit>(QStringLiteral("srcPukField"), dubl);
    auto* srcPin = waitForWidget<QLineEdit>(QStringLiteral("srcPinField"), dubl);
    typeText(srcPuk, QString::fromLatin1(kDemoPuk));
    typeText(srcPin, QString::fromLatin1(kDemoPin));
    shoot(QStringLiteral("22-dubl.png"));

    step_ = "backup";
    // The hidden way in: title, field, title, field, title.
    activate(&window_);
    for (int tap = 0; tap < 5; ++tap) {
      if (tap % 2 == 0) {
        tapTitle(dubl);
      } else {
        QTest::mouseClick(srcPin, Qt::LeftButton);
      }
      settle(100);
    }
    kelvo::app::Page* backup = waitForPage(QStringLiteral("dublCardPageNew"));
    waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptDubl"), backup);
    shoot(QStringLiteral("23-backup.png"));

    kelvo::app::test::click(
        waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptRequest"), backup));
    QDialog* dialog = kelvo::app::test::waitForDialog(QStringLiteral("Получить данные"), kWaitMs);
    if (dialog == nullptr) {
      fail(QStringLiteral("no dialog \"Получить данные\""));
    }
    waitForWidget<QLineEdit>(QStringLiteral("requestField"), dialog);
    shoot(QStringLiteral("24-backup-dialog.png"));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("cancelButton"), dialog));
    const QPointer<QDialog> open(dialog);
    if (!waitFor([&] { return open.isNull() || !open->isVisible(); }, kWaitMs)) {
      fail(QStringLiteral("the dialog \"Получить данные\" did not close"));
    }
    goBack(QStringLiteral("dublCardPage"));
    goBack(QStringLiteral("deviceSettingsPage"));
    goBack(QStringLiteral("mainPage"));

    step_ = "device, dark theme";
    setDarkTheme(true);
    activate(&window_);
    chooseMenuEntry(QStringLiteral("deviceAction"));
    waitForPage(QStringLiteral("deviceSettingsPage"));
    shoot(QStringLiteral("25-device-dark.png"));
    goBack(QStringLiteral("mainPage"));
    setDarkTheme(false);
  }

  // The screens again in the wide window.
  void wideScreens() {
    step_ = "wide window";
    window_.resize(1280, 800);
    settle(300);
    activate(&window_);
    kelvo::app::Page* page = waitForPage(QStringLiteral("mainPage"));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("sideModeDS"), page));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("clearButton"), page));
    encryptText(QStringLiteral("26-wide-main-light.png"));
    setDarkTheme(true);
    activate(&window_);
    shoot(QStringLiteral("27-wide-main-dark.png"));
    setDarkTheme(false);

    activate(&window_);
    chooseFile(files_.filePath(QStringLiteral("Отчёт за квартал.pdf")));
    shoot(QStringLiteral("28-wide-file.png"));
    kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("clearButton"), page));

    activate(&window_);
    chooseMenuEntry(QStringLiteral("notepadAction"));
    waitForPage(QStringLiteral("notepadPage"));
    shoot(QStringLiteral("29-wide-notepad.png"));
    goBack(QStringLiteral("mainPage"));

    activate(&window_);
    chooseMenuEntry(QStringLiteral("groupsAction"));
    awaitTokenCall(
        [&] {
          kelvo::app::Page* top = topPage();
          return top != nullptr && top->objectName() == QStringLiteral("groupManagementPage") &&
                 top->isVisible();
        },
        QStringLiteral("the group screen"));
    shoot(QStringLiteral("30-wide-groups.png"));
    goBack(QStringLiteral("mainPage"));

    activate(&window_);
    chooseMenuEntry(QStringLiteral("deviceAction"));
    kelvo::app::Page* device = waitForPage(QStringLiteral("deviceSettingsPage"));
    auto* identity = waitForWidget<QWidget>(QStringLiteral("deviceIdentity"), device);
    if (!waitFor([&] { return identity->property("text").toString().contains(u"версия"); },
                 kWaitMs)) {
      fail(QStringLiteral("the device screen shows no identity"));
    }
    shoot(QStringLiteral("31-wide-device.png"));
    goBack(QStringLiteral("mainPage"));
    setDarkTheme(true);
    activate(&window_);
    chooseMenuEntry(QStringLiteral("deviceAction"));
    waitForPage(QStringLiteral("deviceSettingsPage"));
    shoot(QStringLiteral("32-wide-device-dark.png"));
    goBack(QStringLiteral("mainPage"));

    activate(&window_);
    chooseMenuEntry(QStringLiteral("settingsAction"));
    waitForPage(QStringLiteral("settingsPage"));
    shoot(QStringLiteral("33-wide-settings-dark.png"));
    goBack(QStringLiteral("mainPage"));
    setDarkTheme(false);
  }

  kelvo::host::MainWindow& window_;
  QString folder_;
  QTemporaryDir files_;
  const char* step_ = "start";
};

}  // namespace

int main(int argc, char** argv) {
  kelvo::host::TuneAllocatorForFileBlocks();
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshot_tour OUTPUT_FOLDER\n");
    return 2;
  }
  // Preferences in a folder of the tour's own, the first start of a new
  // user (in the light theme).
  QTemporaryDir preferences;
  if (!preferences.isValid()) {
    std::fprintf(stderr, "screenshot tour: no temporary folder\n");
    return 1;
  }
  qputenv("XDG_CONFIG_HOME", preferences.path().toLocal8Bit());

  QApplication application(argc, argv);
  kelvo::host::setUpApplication(application);
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, preferences.path());
  }
  QSettings().setValue(QStringLiteral("darkTheme"), false);

  const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "screenshot tour: cannot make %s\n", qPrintable(folder));
    return 1;
  }

  int code = 0;
  {
    const kelvo::host::HostChannels channels;
    // The narrow pictures at a phone's size, as the window was before it
    // had a desktop size.
    kelvo::host::MainWindow window(nullptr, QSize(480, 800));
    window.move(0, 0);
    window.show();
    Tour tour(window, folder);
    try {
      if (!QTest::qWaitForWindowExposed(&window, kWaitMs)) {
        fail(QStringLiteral("the window was not shown"));
      }
      activate(&window);
      tour.run();
      std::printf("screenshot tour: done\n");
    } catch (const StepFailed& failure) {
      std::fprintf(stderr, "screenshot tour: %s: %s\n", tour.step(), failure.what());
      code = 1;
    }
    // Dialogs still open go with the window; pending replies first.
    settle(200);
  }
  return code;
}
