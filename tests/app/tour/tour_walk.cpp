/*
 * Drives the application's window through one long scripted visit, with synthetic mouse clicks and
 * key events, and calls the caller's stop function with a name at each screen worth looking at.
 * run() fixes the order of the steps, and each step relies on what the ones before it left behind:
 * the page on top, the theme, the files in the temporary folder, the tables and groups already
 * made. Nearly all progress is found by polling: helpers look up widgets by object name, or
 * message dialogs by their Russian title or its translation, until they show or a time limit
 * passes. A step that cannot go on throws StepFailed, while step_ keeps the name of the step for
 * the caller's report.
 */
#include "tour_walk.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <QXmlStreamReader>

#include <utility>

#include "app_bar.h"
#include "app_driver.h"
#include "my_app.h"
#include "navigator.h"
#include "opened_files.h"
#include "token_status.h"

namespace kelvo::app::tour {
namespace {

using kelvo::app::test::find;
using kelvo::app::test::waitFor;

// The limit of a single wait, not of a whole step. A wait ends as soon as its condition holds, so
// a long limit costs time just when something is missing. Failure messages divide it by 1000 and
// speak of 30 s.
constexpr int kWaitMs = 30000;

// Being [[noreturn]], it lets callers go on using a pointer right after their null check. The
// exception ends the walk, so the steps after the failing one do not run.
[[noreturn]] void fail(const QString& what) {
  throw StepFailed(what.toStdString());
}

// The text of the element just started in a translation file, up to its
// end: lupdate writes a control character such as a carriage return as an
// element <byte value="xd"/> inside it.
QString readTsText(QXmlStreamReader& xml) {
  // The reader must stand on the start tag of the element when this is called, and it stands on
  // that element's end tag on return, so the caller's loop goes on with what follows.
  QString text;
  while (!xml.atEnd()) {
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::Characters) {
      text += xml.text();
    } else if (token == QXmlStreamReader::StartElement && xml.name() == u"byte") {
      const QString value = xml.attributes().value(QLatin1String("value")).toString();
      bool ok = false;
      // Both notations are read: "xd" loses its x and gives 0xd = 13, and "13" without an x gives
      // 13 as well. A value that is no number leaves ok false and adds nothing to the text.
      const uint code = value.startsWith(u'x') ? value.mid(1).toUInt(&ok, 16) : value.toUInt(&ok);
      if (ok) {
        text += QChar(static_cast<char16_t>(code));
      }
      // Consumes the end tag of the byte element too. Left in the stream, it would be taken for
      // the end of the outer element and cut off the text after it.
      xml.skipCurrentElement();
    } else if (token == QXmlStreamReader::StartElement) {
      xml.skipCurrentElement();
    } else if (token == QXmlStreamReader::EndElement) {
      // Nested elements have been consumed whole above, so the first end tag met here belongs to
      // the element being read.
      break;
    }
  }
  return text;
}

// Covers the three kinds of text widget by type, so callers can hold a field as a plain QWidget.
// Any other widget gives an empty text, which a caller waiting for content sees as "nothing yet"
// until its time runs out.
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

// Types `text` into `field` key by key, each key carrying its character (so
// Cyrillic letters arrive as typed on a Russian keyboard).
void typeText(QWidget* field, const QString& text) {
  // The window is made active first, because a field gets real keyboard focus just while its
  // window is active. Text goes in at the cursor and nothing is cleared beforehand, so a field can
  // be filled in parts: the PIN dialog gets "12", then "34".
  activate(field->window());
  field->setFocus(Qt::MouseFocusReason);
  for (const QChar c : text) {
    // The key code is 0 because the text fields insert the event's text, whatever the key. A
    // caller cannot send Enter, Tab or Backspace by this route.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(field, &release);
  }
  QApplication::processEvents();
}

// The visible dialog named `objectName`.
QDialog* dialogNamed(const QString& objectName) {
  // Object names stay the same in both interface languages, unlike titles. The first visible match
  // is returned, so the callers count on one dialog of that name being open at a time; null means
  // none is.
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget* widget : tops) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == objectName) {
      return dialog;
    }
  }
  return nullptr;
}

// Returns null when the time is up instead of failing, so the caller can say in its own words
// which dialog was missing. Each poll searches again, since the dialog may not exist yet when the
// wait begins.
QDialog* waitForDialogNamed(const QString& objectName, int timeoutMs) {
  QDialog* found = nullptr;
  waitFor([&] { return (found = dialogNamed(objectName)) != nullptr; }, timeoutMs);
  return found;
}

// The visible message dialog titled `russian` (in either language).
QDialog* messageTitled(const QString& russian) {
  // Message dialogs share one object name, so the title has to tell a warning from an error or a
  // plain message. Different messages can still carry the same title: a caller that cares which
  // one it got must read its text.
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget* widget : tops) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() &&
        dialog->objectName() == QStringLiteral("messageDialog") &&
        says(dialog->windowTitle(), russian)) {
      return dialog;
    }
  }
  return nullptr;
}

// Null after the time limit, as in waitForDialogNamed. A message that is already open when the
// wait starts counts too.
QDialog* waitForMessage(const QString& russian, int timeoutMs) {
  QDialog* found = nullptr;
  waitFor([&] { return (found = messageTitled(russian)) != nullptr; }, timeoutMs);
  return found;
}

// The visible file dialog (the chooser and the save dialog are Qt's own).
QFileDialog* visibleFileDialog() {
  // Found by type, not by name, so an open dialog and a save dialog look alike here. Callers know
  // which one they get from the button they have just pressed.
  const auto tops = QApplication::topLevelWidgets();
  for (QWidget* widget : tops) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible()) {
      return dialog;
    }
  }
  return nullptr;
}

// Gives null at the time limit, which the callers turn into "no file chooser" or "no save dialog".
QFileDialog* waitForFileDialog(int timeoutMs) {
  QFileDialog* found = nullptr;
  waitFor([&] { return (found = visibleFileDialog()) != nullptr; }, timeoutMs);
  return found;
}

// Looks for "progressScreen", a different name from the "circleProgressScreen" that
// runUntilProgress waits for. encryptText uses it so that its stop does not come while this screen
// still covers the result.
bool progressShown() {
  const auto tops = QApplication::topLevelWidgets();
  for (const QWidget* widget : tops) {
    if (widget->objectName() == QStringLiteral("progressScreen") && widget->isVisible()) {
      return true;
    }
  }
  return false;
}

// For buttons whose label does not matter to the caller; pressOk is the variant that also checks
// the label. A missing button ends the walk with the dialog's title in the message.
void clickNamed(QWidget* dialog, const QString& name) {
  auto* button = find<QAbstractButton>(dialog, name);
  if (button == nullptr) {
    fail(QStringLiteral("the dialog \"%1\" has no \"%2\"").arg(dialog->windowTitle(), name));
  }
  kelvo::app::test::click(button);
}

// The guarded pointer is needed because a dialog may be deleted as it closes, which would leave a
// plain pointer dangling between two polls. Hidden and deleted both count as closed.
void awaitClosed(QWidget* dialog, const QString& what) {
  const QPointer<QWidget> open(dialog);
  if (!waitFor([&] { return open.isNull() || !open->isVisible(); }, kWaitMs)) {
    fail(QStringLiteral("the dialog \"%1\" did not close").arg(what));
  }
}

}  // namespace

// Maps each Russian source text to its English translations. It is a multi-hash because the same
// Russian text may be translated differently in different contexts, and the context is not kept. A
// file that cannot be opened is reported and skipped while the others are still read; `errors` may
// be null if the caller does not want the reports.
QMultiHash<QString, QString> readTranslations(const QString& path, QStringList* errors) {
  QMultiHash<QString, QString> found;
  const QDir folder(path);
  // Looks in the folder itself, not in folders below it. A folder that does not exist gives an
  // empty list, and so an empty result without an entry in `errors`.
  const QStringList files = folder.entryList({QStringLiteral("*_en.ts")}, QDir::Files);
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
      if (errors != nullptr) {
        errors->append(QStringLiteral("%1: %2").arg(name, file.errorString()));
      }
      continue;
    }
    QXmlStreamReader xml(&file);
    QString source;
    bool numerus = false;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) {
        continue;
      }
      if (xml.name() == u"message") {
        // A message with plural forms keeps its texts in numerusform elements inside its
        // translation element. The outer element is then passed over and each form is stored as a
        // translation of its own under the same source.
        numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        // Without this, a message lacking a source element would file its translation under the
        // source of the message before it.
        source.clear();
      } else if (xml.name() == u"source") {
        source = readTsText(xml);
      } else if ((xml.name() == u"translation" && !numerus) || xml.name() == u"numerusform") {
        const QString english = readTsText(xml);
        // A text not translated yet has an empty element. Leaving it out keeps says() from
        // accepting an empty label as the translation of a Russian text.
        if (!english.isEmpty()) {
          found.insert(source, english);
        }
      }
    }
    // A parse error also makes atEnd() true, so the loop ends normally and the error has to be
    // asked for here. The pairs read before the error stay in the result.
    if (xml.hasError() && errors != nullptr) {
      errors->append(QStringLiteral("%1, line %2: %3")
                         .arg(name)
                         .arg(xml.lineNumber())
                         .arg(xml.errorString()));
    }
  }
  return found;
}

// Gathers the user's texts in one flat list without the empty ones. For the Russian data that is 2
// texts, 2 tables, 8 record values and 2 groups, less the one empty record value: 13 entries.
QStringList TourData::all() const {
  QStringList texts{plainText, fileName};
  texts += tables;
  for (const QStringList& record : records) {
    texts += record;
  }
  texts += groups;
  texts.removeAll(QString());
  return texts;
}

// The walk depends on the shape of this data: the first two records are typed in, value i of a
// record goes into field i, and the group step waits for two rows. The empty second value of the
// second record leaves that field blank, so a partly filled record is covered too.
TourData russianData() {
  TourData data;
  data.plainText = QStringLiteral(
      "Встреча переносится на четверг, 10:00, у главного входа. Документы по проекту «Север» "
      "возьмите с собой.");
  data.fileName = QStringLiteral("Отчёт за квартал.pdf");
  data.tables = {QStringLiteral("Почта"), QStringLiteral("Банки и платежи")};
  data.records = {
      {QStringLiteral("Рабочая почта"), QStringLiteral("Вход только из офиса или по VPN"),
       QStringLiteral("https://mail.example.ru"), QStringLiteral("Осень-2026!")},
      {QStringLiteral("Личная почта"), QString(), QStringLiteral("https://post.example.com"),
       QStringLiteral("зелёный чай")}};
  data.groups = {QStringLiteral("Работа"), QStringLiteral("Семья")};
  return data;
}

// Has the same shape as the Russian data, with two tables, two records of four values and two
// groups, because the same steps index into both. A change to one set's structure has to be made
// in the other as well.
TourData englishData() {
  TourData data;
  data.plainText = QStringLiteral(
      "The meeting moves to Thursday, 10:00, at the main entrance. Bring the documents for "
      "the North project.");
  data.fileName = QStringLiteral("Quarterly report.pdf");
  data.tables = {QStringLiteral("Mail"), QStringLiteral("Banks and payments")};
  data.records = {
      {QStringLiteral("Work mail"), QStringLiteral("Sign in from the office or over VPN only"),
       QStringLiteral("https://mail.example.com"), QStringLiteral("Autumn-2026!")},
      {QStringLiteral("Personal mail"), QString(), QStringLiteral("https://post.example.com"),
       QStringLiteral("green tea")}};
  data.groups = {QStringLiteral("Work"), QStringLiteral("Family")};
  return data;
}

// The macro has to be defined by the build as a string literal, since QStringLiteral does not
// accept a run-time value.
QString translationFolder() {
  return QStringLiteral(KELVO_TS_DIR);
}

bool says(const QString& shown, const QString& russian) {
  // Read once, at the first call, and kept until the program ends. Files that cannot be read give
  // warnings, not a failure: the walk then still recognises Russian texts, but no longer the
  // English ones they would have supplied.
  static const QMultiHash<QString, QString> translations = [] {
    QStringList errors;
    QMultiHash<QString, QString> read = readTranslations(translationFolder(), &errors);
    for (const QString& error : std::as_const(errors)) {
      qWarning("translation file %s", qPrintable(error));
    }
    return read;
  }();
  // The comparison is exact, and any one of several translations will do. A text with a value
  // filled in for a placeholder does not match its source, so callers pass fixed titles, labels
  // and messages.
  return shown == russian || translations.contains(russian, shown);
}

// The condition never holds, so the wait lasts its full time. The application's own events are
// handled meanwhile, which lets flows that continue from the event loop get on.
void settle(int ms) {
  waitFor([] { return false; }, ms);
}

void activate(QWidget* window) {
  if (window->isActiveWindow()) {
    return;
  }
  // The window system is asked first and given 2 s. On a bare display without a window manager
  // that request may have no effect, so Qt is then told directly to treat the window as active;
  // otherwise focus and typing would not behave as they do for a user.
  window->activateWindow();
  if (!QTest::qWaitForWindowActive(window, 2000)) {
    QApplication::setActiveWindow(window);
  }
}

// Keeps a reference to the window, which therefore has to outlive the walk; the data, the secrets
// and the stop function are held by the walk itself. Nothing is touched until run() is called.
TourWalk::TourWalk(QWidget& window, TourData data, TourSecrets secrets, Stop stop)
    : window_(window),
      data_(std::move(data)),
      secrets_(std::move(secrets)),
      stop_(std::move(stop)) {}

// The order is part of the contract. darkTheme() leaves the dark theme and the second tab
// selected, settingsScreen() returns to the light theme and fileScreens() to the first tab;
// wideScreens() reuses the file that fileScreens() wrote. From mainPage() on, each step starts and
// ends with the main page on top.
void TourWalk::run() {
  startScreen();
  pinDialog();
  mainPage();
  encryptText(QStringLiteral("encrypted"));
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

// Looked up afresh at each call and null while the window holds no MyApp, so the polling callers
// can start before the interface is built.
Navigator* TourWalk::navigator() const {
  auto* root = window_.findChild<MyApp*>();
  return root != nullptr ? root->navigator() : nullptr;
}

// The answer changes with navigation. Conditions that wait for a page ask again at each poll
// instead of keeping the pointer they had before.
Page* TourWalk::topPage() const {
  Navigator* nav = navigator();
  return nav != nullptr ? nav->top() : nullptr;
}

// The visible widget of type T named `name` in the window, once it shows.
template <typename T>
T* TourWalk::waitForWidget(const QString& name, const QWidget* root) {
  // With no `root` the whole window is searched. Passing a page or dialog matters where a name
  // occurs more than once: "pasPhraseField", for example, is on the main page and in the group
  // dialog.
  T* found = nullptr;
  waitFor(
      [&] {
        found = find<T>(root != nullptr ? root : &window_, name);
        return found != nullptr && found->isVisible();
      },
      kWaitMs);
  // Visibility is checked again because the last poll may have found the widget while it was still
  // hidden, which leaves a pointer that is not null after the time limit.
  if (found == nullptr || !found->isVisible()) {
    fail(QStringLiteral("no visible \"%1\" within %2 s").arg(name).arg(kWaitMs / 1000));
  }
  return found;
}

// Waits until the page named `name` is the top page of the stack.
Page* TourWalk::waitForPage(const QString& name) {
  // A page that is already on top satisfies this at once. It therefore cannot show that something
  // changed within the same page, which is why goBackTo adds a pause.
  const bool shown = waitFor(
      [&] {
        Page* top = topPage();
        return top != nullptr && top->objectName() == name && top->isVisible();
      },
      kWaitMs);
  if (!shown) {
    Page* top = topPage();
    fail(QStringLiteral("the page \"%1\" did not open (the top page is \"%2\")")
             .arg(name, top != nullptr ? top->objectName() : QStringLiteral("none")));
  }
  return topPage();
}

// Triggers the menu entry named `action` of the top page's app bar.
void TourWalk::chooseMenuEntry(const QString& action) {
  Page* page = topPage();
  auto* entry = page != nullptr ? page->findChild<QAction*>(action) : nullptr;
  if (entry == nullptr) {
    fail(QStringLiteral("the menu has no entry \"%1\"").arg(action));
  }
  // Triggers the action itself without opening the menu, and does not wait for the result. The
  // caller has to wait for the page or the token call that follows.
  entry->trigger();
}

// Leaves the top page with its back arrow.
void TourWalk::goBack(const QString& to) {
  // The flow that opened the page, or closed the last dialog, goes on from
  // the event loop.
  settle(100);
  // Read after the pause, since the flow still running may have changed the top page. The arrow is
  // then searched in that page alone, because pages lower in the stack can have a "backButton"
  // too.
  Page* page = topPage();
  auto* back =
      page != nullptr ? find<QAbstractButton>(page, QStringLiteral("backButton")) : nullptr;
  if (back == nullptr || !back->isVisible()) {
    fail(QStringLiteral("the page \"%1\" has no back arrow")
             .arg(page != nullptr ? page->objectName() : QString()));
  }
  kelvo::app::test::click(back);
  waitForPage(to);
}

// The back arrow of the notepad's records (it stays on the notepad page).
void TourWalk::goBackTo(const QString& page) {
  settle(100);
  auto* back = find<QAbstractButton>(topPage(), QStringLiteral("backButton"));
  kelvo::app::test::click(back);
  waitForPage(page);
  // Going from a table's records to the list of tables keeps the same page on top, so waitForPage
  // has nothing to notice. This pause gives the list time to change before the next tap.
  settle(300);
}

// Serves failure messages, so a missing label gives an empty text instead of another failure.
// Reading the "text" property works whatever class the label has.
QString TourWalk::statusText() const {
  const auto* label = window_.findChild<QWidget*>(QStringLiteral("statusText"));
  return label != nullptr ? label->property("text").toString() : QString();
}

void TourWalk::stopAt(QWidget* dialog, const QString& name) {
  // Dialogs are often found inside polling conditions that run many times while the same dialog is
  // open; this keeps it to one stop for each dialog. The stored pointers are guarded: a deleted
  // dialog's entry turns null, so a new dialog that happens to get the same address is not taken
  // for the old one.
  for (const QPointer<QWidget>& seen : std::as_const(stopped_)) {
    if (seen == dialog) {
      return;
    }
  }
  stopped_.append(dialog);
  stop_(name);
}

bool TourWalk::pressOk(QWidget* dialog) {
  auto* ok = find<QAbstractButton>(dialog, QStringLiteral("okButton"));
  // The label is compared as well as the name, because "okButton" can also carry "Да" in a
  // question. Such a question is thus not confirmed by accident. The result is false instead of a
  // failure, so polling callers can ignore it and look again.
  if (ok == nullptr || !ok->isVisible() || !says(ok->text(), QStringLiteral("ОК"))) {
    return false;
  }
  QTest::mouseClick(ok, Qt::LeftButton);
  return true;
}

void TourWalk::startScreen() {
  // Set before anything can fail, so that a failure is reported under this step. The other steps
  // do the same.
  step_ = "start screen";
  waitForWidget<QAbstractButton>(QStringLiteral("startUsbButton"));
  stop_(QStringLiteral("start"));
}

// "Старт с USB", the default-PUK question declined, then the PIN dialog
// with two characters typed.
void TourWalk::pinDialog() {
  step_ = "PIN dialog";
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("startUsbButton")));
  QDialog* pin = nullptr;
  QString surprise;
  waitFor(
      [&] {
        if (QDialog* message = messageTitled(QStringLiteral("Сообщение"))) {
          const QString text = kelvo::app::test::dialogText(message);
          if (!says(text, QStringLiteral("Установлено значение PUK по умолчанию! Смените PUK!"))) {
            // An unexpected message ends the wait at once, and the failure below quotes its text.
            // Otherwise the walk would sit out the 30 s and then report just a missing PIN dialog.
            surprise = text;
            return true;
          }
          // Several polls may see this question before it has closed; stopAt reports it the first
          // time and not again.
          stopAt(message, QStringLiteral("default-puk-question"));
          if (auto* cancel = find<QAbstractButton>(message, QStringLiteral("cancelButton"))) {
            kelvo::app::test::click(cancel);
          }
        }
        // Checked in the same poll, as declining the question may bring up the PIN dialog straight
        // away. If the question does not come at all, this alone ends the wait.
        pin = dialogNamed(QStringLiteral("passwordDialog"));
        return pin != nullptr;
      },
      kWaitMs);
  if (!surprise.isEmpty()) {
    fail(QStringLiteral("the application says \"%1\"").arg(surprise));
  }
  if (pin == nullptr) {
    fail(QStringLiteral("no PIN dialog; the start screen says \"%1\"").arg(statusText()));
  }
  auto* field = waitForWidget<QLineEdit>(QStringLiteral("passwordField"), pin);
  // The PIN is typed in two parts around the stop: of "1234", "12" is in the field for the picture
  // and "34" follows. A PIN of two characters or fewer is typed whole here, and the second part is
  // empty.
  typeText(field, secrets_.pin.left(2));
  stop_(QStringLiteral("pin"));
  typeText(field, secrets_.pin.mid(2));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("okButton"), pin));
}

void TourWalk::mainPage() {
  step_ = "main page";
  waitForPage(QStringLiteral("mainPage"));
  // Waits for the workspace inside the page too, so the stop does not see a page whose fields are
  // still missing.
  waitForWidget<QWidget>(QStringLiteral("upperField"), topPage());
  stop_(QStringLiteral("main-light"));
}

// The text typed into the upper field, the pass phrase typed twice (the
// first press of "Зашифровать" asks for its repetition), the ciphertext
// awaited in the lower field.
void TourWalk::encryptText(const QString& stop) {
  // Expects the main page in text mode with empty fields. An old ciphertext in the lower field
  // would satisfy the wait at the end before the new run is done, so wideScreens() presses
  // "clearButton" before calling this a second time.
  step_ = "encryption";
  Page* page = topPage();
  auto* upper = waitForWidget<QWidget>(QStringLiteral("upperField"), page);
  auto* lower = waitForWidget<QWidget>(QStringLiteral("lowerField"), page);
  typeText(upper, data_.plainText);
  auto* button = waitForWidget<QAbstractButton>(QStringLiteral("mainButton"), page);
  auto* phrase = waitForWidget<QLineEdit>(QStringLiteral("pasPhraseField"), page);
  typeText(phrase, secrets_.passPhrase);
  kelvo::app::test::click(button);
  // The field now asks for the repetition: emptied and focused.
  if (!waitFor([&] { return phrase->isVisible() && phrase->text().isEmpty(); }, kWaitMs)) {
    fail(QStringLiteral("the pass phrase field did not ask for the repetition"));
  }
  typeText(phrase, secrets_.passPhrase);
  kelvo::app::test::click(button);
  // Text in the lower field is not enough, since the progress screen may still be up. The token
  // may ask for the PIN during the call; awaitTokenCall answers that and turns an error message
  // into a failure.
  awaitTokenCall([&] { return !fieldText(lower).isEmpty() && !progressShown(); },
                 QStringLiteral("the encryption"));
  stop_(stop);
}

// Turns the dark theme on or off with the settings screen's switch and
// returns to the main page; the switch's state is stored as a user's would
// be.
void TourWalk::setDarkTheme(bool dark) {
  // Needs the main page on top, whose menu has the settings entry, and comes back to it.
  chooseMenuEntry(QStringLiteral("settingsAction"));
  Page* page = waitForPage(QStringLiteral("settingsPage"));
  auto* toggle = find<QAbstractButton>(page, QStringLiteral("darkThemeSwitch"));
  if (toggle == nullptr) {
    fail(QStringLiteral("the settings screen has no \"darkThemeSwitch\""));
  }
  // A click flips the switch, so it is pressed just when its state differs. Asking for the theme
  // already in use changes nothing.
  if (toggle->isChecked() != dark) {
    kelvo::app::test::click(toggle);
  }
  if (!waitFor([&] { return toggle->isChecked() == dark; }, kWaitMs)) {
    fail(QStringLiteral("the dark theme switch did not change"));
  }
  goBack(QStringLiteral("mainPage"));
}

void TourWalk::darkTheme() {
  step_ = "dark theme";
  setDarkTheme(true);
  auto* tabs = waitForWidget<QTabBar>(QStringLiteral("modeTabs"), topPage());
  // The tabs of a QTabBar are painted areas, not widgets, so the click goes to the bar at the
  // middle of the second tab's rectangle.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
  if (!waitFor([&] { return tabs->currentIndex() == 1; }, kWaitMs)) {
    fail(QStringLiteral("the point-to-point tab did not open"));
  }
  stop_(QStringLiteral("main-dark"));
}

void TourWalk::settingsScreen() {
  step_ = "settings";
  chooseMenuEntry(QStringLiteral("settingsAction"));
  waitForPage(QStringLiteral("settingsPage"));
  // Still the dark theme, left on by the step before; the picture of the settings depends on the
  // switch back coming after it.
  stop_(QStringLiteral("settings"));
  goBack(QStringLiteral("mainPage"));
  // The remaining screens in the light theme again.
  setDarkTheme(false);
}

void TourWalk::aboutScreen() {
  step_ = "About";
  chooseMenuEntry(QStringLiteral("aboutAction"));
  waitForPage(QStringLiteral("aboutPage"));
  stop_(QStringLiteral("about"));
  goBack(QStringLiteral("mainPage"));
}

// Opens the selection page and leaves without choosing anything. The PIN and PUK stay what
// secrets_ holds, which later steps still have to type.
void TourWalk::passwordsScreen() {
  step_ = "password management";
  chooseMenuEntry(QStringLiteral("passwordsAction"));
  waitForPage(QStringLiteral("passwordChangeSelectPage"));
  stop_(QStringLiteral("passwords"));
  goBack(QStringLiteral("mainPage"));
}

// A file chosen for encryption with the field's chooser: the workspace in
// file mode with the fast-mode box; then a token-mode run of a larger file
// with its progress dialog, in both themes, each cancelled.
void TourWalk::fileScreens() {
  step_ = "files";
  // The folder belongs to the walk, not to this step, because wideScreens() chooses the same file
  // again later.
  if (!files_.isValid()) {
    fail(QStringLiteral("no temporary folder for the files"));
  }
  const QString source = files_.filePath(data_.fileName);
  QFile file(source);
  if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(2 * 1024 * 1024, 'k'))) {
    fail(QStringLiteral("could not write %1").arg(source));
  }
  // Closing flushes what was written, so the application finds the complete file when it opens it.
  file.close();
  activate(&window_);
  auto* tabs = waitForWidget<QTabBar>(QStringLiteral("modeTabs"), topPage());
  // darkTheme() left the second tab open; the file is to be chosen on the first.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
  chooseFile(source);
  stop_(QStringLiteral("file"));
  // The runs read a larger file under the same name, so that each lasts
  // long enough to be pictured and cancelled (a 2 MiB run may end within
  // the picture's settling time).
  if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(48 * 1024 * 1024, 'k'))) {
    fail(QStringLiteral("could not write %1").arg(source));
  }
  // The path chosen above has not changed, so the file need not be chosen again: both runs below
  // read the new 48 MiB (50,331,648 bytes).
  file.close();
  runUntilProgress(QStringLiteral("file-progress"));
  // The theme is switched on the settings screen between the two runs, and the chosen file is
  // still in the workspace afterwards. The first run must be cancelled and its message closed
  // before this, or the menu would lie behind a dialog.
  setDarkTheme(true);
  activate(&window_);
  runUntilProgress(QStringLiteral("file-progress-dark"));
  setDarkTheme(false);
  activate(&window_);
  queueScreen(QStringLiteral("queue"));
}

// Two files and a folder of two handed to the window at once, as a second
// start or the file manager's action does: the queue's list, every entry
// waiting; then the workspace is cleared.
void TourWalk::queueScreen(const QString& stop) {
  // Called once for each window size. Making a folder that exists succeeds and the small files are
  // simply written again, so the second call needs no cleaning up. The first entry of the queue is
  // the file that fileScreens() wrote before.
  const QDir folder(files_.path());
  folder.mkpath(QStringLiteral("photos"));
  for (const char* name : {"notes.txt", "photos/photo-1.jpg", "photos/photo-2.jpg"}) {
    QFile file(folder.filePath(QLatin1String(name)));
    if (!file.open(QIODevice::WriteOnly) || !file.write(QByteArray(64 * 1024, 'q'))) {
      fail(QStringLiteral("could not write %1").arg(file.fileName()));
    }
  }
  auto* app = window_.findChild<MyApp*>();
  if (app == nullptr) {
    fail(QStringLiteral("no application in the window"));
  }
  // Three paths stand for four files: the chosen file, the notes and the two photos in the folder.
  // They go straight to the application object, with no file dialog in between.
  app->openFiles({files_.filePath(data_.fileName), folder.filePath(QStringLiteral("notes.txt")),
                  folder.filePath(QStringLiteral("photos"))},
                 FileDirection::Encrypt);
  Page* page = topPage();
  auto* list = waitForWidget<QWidget>(QStringLiteral("fileQueueList"), page);
  if (!waitFor([&] { return list->isVisible(); }, kWaitMs)) {
    fail(QStringLiteral("the queue is not shown"));
  }
  stop_(stop);
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("clearButton"), page));
  // The list has to be gone before the walk goes on, since later steps use the same workspace.
  if (!waitFor([&] { return !list->isVisible(); }, kWaitMs)) {
    fail(QStringLiteral("the queue stays after clearing"));
  }
}

void TourWalk::chooseFile(const QString& path) {
  Page* page = topPage();
  kelvo::app::test::click(
      waitForWidget<QAbstractButton>(QStringLiteral("selectFileEncButton"), page));
  QFileDialog* chooser = waitForFileDialog(kWaitMs);
  if (chooser == nullptr) {
    fail(QStringLiteral("no file chooser"));
  }
  chooser->selectFile(path);
  stopAt(chooser, QStringLiteral("file-chooser"));
  // QFileDialog makes done() protected, but it is public in QDialog and virtual, so the call
  // through the base class still runs the file dialog's own version. It closes the dialog as
  // accepted with the file selected above.
  static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
  auto* upper = waitForWidget<QWidget>(QStringLiteral("upperField"), page);
  // The field shows the name without its folder, so that is what is compared. It also proves that
  // the chooser's result has reached the workspace.
  if (!waitFor([&] { return fieldText(upper) == QFileInfo(path).fileName(); }, kWaitMs)) {
    fail(QStringLiteral("the chosen file is not shown"));
  }
}

// Starts the file's encryption (the output proposed in the save dialog),
// stops at the progress dialog once the time left shows, and cancels.
void TourWalk::runUntilProgress(const QString& stop) {
  Page* page = topPage();
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("mainButton"), page));
  QFileDialog* save = waitForFileDialog(kWaitMs);
  if (save == nullptr) {
    fail(QStringLiteral("no save dialog"));
  }
  stopAt(save, QStringLiteral("save-chooser"));
  // Accepts the proposed output without typing a name. Calling done() passes by the checks
  // QFileDialog makes in accept(), such as its question about replacing a file that exists.
  static_cast<QDialog*>(save)->done(QDialog::Accepted);
  QWidget* progress = nullptr;
  waitFor(
      [&] {
        // A warning may come before the run starts. It is answered within the poll, because the
        // progress dialog would not appear while it waits for an answer.
        if (QDialog* warning = messageTitled(QStringLiteral("Предупреждение"))) {
          stopAt(warning, QStringLiteral("warning"));
          pressOk(warning);
        }
        progress = dialogNamed(QStringLiteral("circleProgressScreen"));
        const auto* left = progress != nullptr
                               ? progress->findChild<QWidget*>(QStringLiteral("timeLeft"))
                               : nullptr;
        // Waits for the remaining time to have a value, not just for the dialog, so the picture
        // shows a run under way.
        return left != nullptr && !left->property("text").toString().isEmpty();
      },
      kWaitMs);
  if (progress == nullptr) {
    fail(QStringLiteral("no progress dialog"));
  }
  stop_(stop);
  clickNamed(progress, QStringLiteral("cancelButton"));
  // A cancelled run ends in a message titled as an error. Here it is the expected outcome, whereas
  // awaitTokenCall treats the same title as a failure.
  QDialog* cancelled = waitForMessage(QStringLiteral("Ошибка"), kWaitMs);
  if (cancelled == nullptr) {
    fail(QStringLiteral("the cancelled run said nothing"));
  }
  stopAt(cancelled, QStringLiteral("run-cancelled"));
  pressOk(cancelled);
  waitFor([&] { return !cancelled->isVisible(); }, kWaitMs);
}

// Names a new table through the notepad's add button and its dialog.
void TourWalk::addTable(const QString& name) {
  activate(&window_);
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("addButton"), topPage()));
  QDialog* dialog = waitForDialogNamed(QStringLiteral("tableNameDialog"), kWaitMs);
  if (dialog == nullptr) {
    // The failure lists the visible top-level windows as name/title pairs, which shows what was
    // open in place of the expected dialog.
    QStringList open;
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->isVisible()) {
        open << widget->objectName() + QLatin1Char('/') + widget->windowTitle();
      }
    }
    fail(QStringLiteral("no dialog for the table's name (shown: %1)").arg(open.join(u", ")));
  }
  typeText(waitForWidget<QLineEdit>(QStringLiteral("tableName"), dialog), name);
  stopAt(dialog, QStringLiteral("table-name"));
  clickNamed(dialog, QStringLiteral("okButton"));
  waitFor([&] { return !dialog->isVisible(); }, kWaitMs);
  // Lets the flow that opened the dialog add the table before the caller goes on to the next one.
  settle(100);
}

// Taps the row `row` of the notepad's list.
void TourWalk::tapRow(int row) {
  // The flow that closed the last dialog goes on from the event loop.
  settle(100);
  activate(&window_);
  auto* list = waitForWidget<QListWidget>(QStringLiteral("notepadList"), topPage());
  if (row >= list->count()) {
    fail(QStringLiteral("the notepad's list has no row %1").arg(row));
  }
  // List items are not widgets, so the click goes to the viewport, in whose coordinates
  // visualItemRect answers. Rows count from 0.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

// A new record with its four fields filled; the walk stops at it before
// "ОК".
void TourWalk::addRecord(const QStringList& values, const QString& stop) {
  // A table must be open, as the add button on the list of tables asks for a table's name instead.
  settle(100);
  activate(&window_);
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("addButton"), topPage()));
  Page* record = waitForPage(QStringLiteral("notepadRecordPage"));
  for (int i = 0; i < values.size(); ++i) {
    // Value 0 goes into "fieldValue0", value 1 into "fieldValue1" and so on. An empty value types
    // nothing and leaves its field blank.
    typeText(waitForWidget<QWidget>(QStringLiteral("fieldValue%1").arg(i), record), values[i]);
  }
  stop_(stop);
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("recordOkButton"), record));
  waitForPage(QStringLiteral("notepadPage"));
}

// Leaves the notepad from its list of tables, saving what changed: the
// question "Сохранить на носитель внесённые изменения?" answered "Да", then
// the message that it is saved.
void TourWalk::leaveNotepadSaving() {
  goBackTo(QStringLiteral("notepadPage"));
  Page* page = topPage();
  settle(100);
  // goBack() cannot be used here: it would wait for the main page, while the question about saving
  // comes first.
  kelvo::app::test::click(find<QAbstractButton>(page, QStringLiteral("backButton")));
  QDialog* question = waitForMessage(QStringLiteral("Предупреждение"), 15000);
  if (question == nullptr) {
    fail(QStringLiteral("the notepad did not ask to save"));
  }
  stopAt(question, QStringLiteral("save-question"));
  // The button is found by its name alone, because this question's answer reads "Да" and pressOk
  // would refuse it.
  clickNamed(question, QStringLiteral("okButton"));
  QDialog* saved = waitForMessage(QStringLiteral("Сообщение"), 15000);
  if (saved == nullptr) {
    fail(QStringLiteral("the notepad was not saved"));
  }
  stopAt(saved, QStringLiteral("saved"));
  if (!pressOk(saved)) {
    fail(QStringLiteral("the notepad's message has no \"ОК\""));
  }
  waitForPage(QStringLiteral("mainPage"));
}

// The notepad with two tables and two records: the records with the
// unsaved-changes line, a record being written, the settings page and the
// template; then, saved, the list and a record in the dark theme.
void TourWalk::notepadScreens() {
  step_ = "notepad";
  activate(&window_);
  chooseMenuEntry(QStringLiteral("notepadAction"));
  waitForPage(QStringLiteral("notepadPage"));
  stop_(QStringLiteral("notepad-empty"));
  for (const QString& table : std::as_const(data_.tables)) {
    addTable(table);
  }
  // Opens the first table, so both records below go into it and the second table stays empty.
  tapRow(0);
  addRecord(data_.records.value(0), QStringLiteral("notepad-record"));
  addRecord(data_.records.value(1), QStringLiteral("notepad-record-2"));
  stop_(QStringLiteral("notepad-records"));
  // The notepad page ignores its menu while the flow of the record just
  // added still runs: the entry is chosen again until the page opens.
  const bool opened = waitFor(
      [&] {
        // Each try triggers the entry and then gives the page 500 ms, so about sixty tries fit
        // into the 30 s. The inner wait ends as soon as the page is on top, before the entry could
        // be looked for on a page that does not have it.
        chooseMenuEntry(QStringLiteral("notepadSettingsAction"));
        return waitFor(
            [&] {
              Page* top = topPage();
              return top != nullptr && top->objectName() == QStringLiteral("notepadSettingsPage");
            },
            500);
      },
      kWaitMs);
  if (!opened) {
    fail(QStringLiteral("the notepad's settings did not open"));
  }
  Page* settings = waitForPage(QStringLiteral("notepadSettingsPage"));
  stop_(QStringLiteral("notepad-settings"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("tileTemplate"), settings));
  waitForPage(QStringLiteral("notepadRecordColumnPage"));
  stop_(QStringLiteral("notepad-template"));
  goBack(QStringLiteral("notepadSettingsPage"));
  goBack(QStringLiteral("notepadPage"));
  // Saving here matters for the second half: the dark pictures show tables read after the notepad
  // has been left and opened again.
  leaveNotepadSaving();

  setDarkTheme(true);
  activate(&window_);
  chooseMenuEntry(QStringLiteral("notepadAction"));
  waitForPage(QStringLiteral("notepadPage"));
  stop_(QStringLiteral("notepad-tables-dark"));
  tapRow(0);
  // The first tap opens the table, the second its first record. Both lists are the same widget
  // name on the same page, so a pause stands in for a condition to wait for.
  settle(300);
  tapRow(0);
  Page* record = waitForPage(QStringLiteral("notepadRecordPage"));
  // Fields count from 0, so this reveals the fourth value, "Осень-2026!" in the Russian data.
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("showButton3"), record));
  stop_(QStringLiteral("notepad-record-dark"));
  goBack(QStringLiteral("notepadPage"));
  // Three steps lead out: from the record to the records, from there to the tables on the same
  // page, and then to the main page. Nothing was changed since the save, so no question comes
  // between.
  goBackTo(QStringLiteral("notepadPage"));
  goBack(QStringLiteral("mainPage"));
  setDarkTheme(false);
}

// Waits until `done` holds, answering on the way what a token call may ask
// (the PIN again, a warning); fails on an error message.
void TourWalk::awaitTokenCall(const std::function<bool()>& done, const QString& what) {
  QString error;
  const bool finished = waitFor(
      [&] {
        if (QDialog* warning = messageTitled(QStringLiteral("Предупреждение"))) {
          stopAt(warning, QStringLiteral("warning"));
          pressOk(warning);
        }
        QDialog* again = dialogNamed(QStringLiteral("passwordDialog"));
        // The title is checked because the same dialog may ask for another password; the PIN is
        // typed just where the PIN is asked for.
        if (again != nullptr && says(again->windowTitle(), QStringLiteral("ПИН код"))) {
          if (auto* field = find<QLineEdit>(again, QStringLiteral("passwordField"))) {
            stopAt(again, QStringLiteral("pin-again"));
            typeText(field, secrets_.pin);
            clickNamed(again, QStringLiteral("okButton"));
          }
        }
        // Looked at before `done`, since both can hold together: a group's dialog may have closed
        // although an error message is up. The error then wins, and its text is reported after the
        // wait.
        if (QDialog* failed = messageTitled(QStringLiteral("Ошибка"))) {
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

// Creates the group `name` (its administrator: this token) through the tile
// "Создать группу" and its dialog.
void TourWalk::createGroup(const QString& name) {
  settle(100);
  activate(&window_);
  Page* page = topPage();
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("tileCreateGroup"), page));
  QDialog* dialog = waitForDialogNamed(QStringLiteral("groupDialog"), kWaitMs);
  if (dialog == nullptr) {
    fail(QStringLiteral("no dialog \"Создать группу\""));
  }
  typeText(waitForWidget<QLineEdit>(QStringLiteral("groupNameField"), dialog), name);
  typeText(waitForWidget<QLineEdit>(QStringLiteral("pasPhraseField"), dialog),
           secrets_.passPhrase);
  stopAt(dialog, QStringLiteral("create-group"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("okButton"), dialog));
  const QPointer<QDialog> open(dialog);
  // The dialog closing is the sign that the group was made, unless an error message shows. The
  // guarded pointer covers a dialog deleted on closing.
  awaitTokenCall([&] { return open.isNull() || !open->isVisible(); },
                 QStringLiteral("the group \"%1\"").arg(name));
}

// The group screen with two groups made here, then the dialog of the tile
// "Принять запрос" for the selected one, left with "Отмена".
void TourWalk::groupScreens() {
  step_ = "groups";
  activate(&window_);
  chooseMenuEntry(QStringLiteral("groupsAction"));
  // Reading the group list may ask for the PIN first.
  awaitTokenCall(
      [&] {
        Page* top = topPage();
        return top != nullptr && top->objectName() == QStringLiteral("groupManagementPage") &&
               top->isVisible();
      },
      QStringLiteral("the group screen"));
  Page* page = topPage();
  for (const QString& group : std::as_const(data_.groups)) {
    createGroup(group);
  }
  auto* list = waitForWidget<QListWidget>(QStringLiteral("groupList"), page);
  // At least two, not exactly two, so groups already on the token do not stop the walk.
  if (!waitFor([&] { return list->count() >= 2; }, kWaitMs)) {
    fail(QStringLiteral("the group list shows %1 rows, not 2").arg(list->count()));
  }
  settle(100);
  activate(&window_);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(0)).center());
  // The tile pressed next works on the selected group, so the selection has to be in place first.
  if (!waitFor([&] { return list->currentRow() == 0; }, kWaitMs)) {
    fail(QStringLiteral("the first group is not selected"));
  }
  stop_(QStringLiteral("groups"));

  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptRequest"), page));
  QDialog* dialog = waitForDialogNamed(QStringLiteral("groupInviteDialog"), kWaitMs);
  if (dialog == nullptr) {
    fail(QStringLiteral("no dialog \"Принять запрос\""));
  }
  stop_(QStringLiteral("group-invite"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("cancelButton"), dialog));
  awaitClosed(dialog, QStringLiteral("Принять запрос"));
  goBack(QStringLiteral("mainPage"));
}

// A press of the left button on the top page's app bar title.
void TourWalk::tapTitle(Page* page) {
  // Searched from the given page, because other pages in the stack can have app bars of their own.
  auto* bar = page->findChild<AppBar*>();
  if (bar == nullptr || bar->titleArea() == nullptr) {
    fail(QStringLiteral("the page \"%1\" has no app bar title").arg(page->objectName()));
  }
  QTest::mouseClick(bar->titleArea(), Qt::LeftButton);
  QApplication::processEvents();
}

// The device screen, the duplication screen with two fields typed, the
// backup screen behind its hidden taps and its dialog "Получить данные"
// (cancelled); then the device screen again in the dark theme. Nothing is
// confirmed: the token is neither copied nor wiped.
void TourWalk::deviceScreens() {
  step_ = "device";
  activate(&window_);
  chooseMenuEntry(QStringLiteral("deviceAction"));
  Page* device = waitForPage(QStringLiteral("deviceSettingsPage"));
  waitForWidget<QAbstractButton>(QStringLiteral("tileDubl"), device);
  stop_(QStringLiteral("device"));

  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("tileDubl"), device));
  Page* dubl = waitForPage(QStringLiteral("dublCardPage"));
  auto* srcPuk = waitForWidget<QLineEdit>(QStringLiteral("srcPukField"), dubl);
  auto* srcPin = waitForWidget<QLineEdit>(QStringLiteral("srcPinField"), dubl);
  typeText(srcPuk, secrets_.puk);
  typeText(srcPin, secrets_.pin);
  stop_(QStringLiteral("dubl"));

  // Changed within the method, so that a failure in the hidden way in is reported as the backup's
  // and not as the device screen's.
  step_ = "backup";
  // The hidden way in: title, field, title, field, title.
  activate(&window_);
  for (int tap = 0; tap < 5; ++tap) {
    // Taps 0, 2 and 4 go to the title, 1 and 3 to the PIN field. The pause after each lets the
    // page handle it before the next one.
    if (tap % 2 == 0) {
      tapTitle(dubl);
    } else {
      QTest::mouseClick(srcPin, Qt::LeftButton);
    }
    settle(100);
  }
  Page* backup = waitForPage(QStringLiteral("dublCardPageNew"));
  waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptDubl"), backup);
  stop_(QStringLiteral("backup"));

  // "tileAcceptRequest" is also the name of a tile on the group screen, so the search is kept to
  // this page.
  kelvo::app::test::click(
      waitForWidget<QAbstractButton>(QStringLiteral("tileAcceptRequest"), backup));
  QDialog* dialog = waitForDialogNamed(QStringLiteral("dublDialog"), kWaitMs);
  if (dialog == nullptr) {
    fail(QStringLiteral("no dialog \"Получить данные\""));
  }
  waitForWidget<QLineEdit>(QStringLiteral("requestField"), dialog);
  stop_(QStringLiteral("backup-dialog"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("cancelButton"), dialog));
  awaitClosed(dialog, QStringLiteral("Получить данные"));
  // The pages are stacked: backup over duplication over device over main. All three have to be
  // left before the theme can be switched from the main page's menu.
  goBack(QStringLiteral("dublCardPage"));
  goBack(QStringLiteral("deviceSettingsPage"));
  goBack(QStringLiteral("mainPage"));

  step_ = "device, dark theme";
  setDarkTheme(true);
  activate(&window_);
  chooseMenuEntry(QStringLiteral("deviceAction"));
  waitForPage(QStringLiteral("deviceSettingsPage"));
  stop_(QStringLiteral("device-dark"));
  goBack(QStringLiteral("mainPage"));
  setDarkTheme(false);
}

// The screens again in the wide window.
void TourWalk::wideScreens() {
  step_ = "wide window";
  window_.resize(1280, 800);
  // Gives the layout time to change to the wide form before widgets that belong to it are looked
  // for.
  settle(300);
  activate(&window_);
  Page* page = waitForPage(QStringLiteral("mainPage"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("sideModeDS"), page));
  // Empties the workspace so that encryptText finds no old result in the lower field.
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("clearButton"), page));
  encryptText(QStringLiteral("wide-main-light"));
  setDarkTheme(true);
  activate(&window_);
  // The text and its ciphertext stay in the workspace through the theme change, so nothing is
  // encrypted a second time.
  stop_(QStringLiteral("wide-main-dark"));
  setDarkTheme(false);

  activate(&window_);
  // Picks the file that fileScreens() left in the temporary folder. It is shown and cleared again,
  // not encrypted.
  chooseFile(files_.filePath(data_.fileName));
  stop_(QStringLiteral("wide-file"));
  kelvo::app::test::click(waitForWidget<QAbstractButton>(QStringLiteral("clearButton"), page));
  queueScreen(QStringLiteral("wide-queue"));

  activate(&window_);
  chooseMenuEntry(QStringLiteral("notepadAction"));
  waitForPage(QStringLiteral("notepadPage"));
  stop_(QStringLiteral("wide-notepad"));
  goBack(QStringLiteral("mainPage"));

  activate(&window_);
  chooseMenuEntry(QStringLiteral("groupsAction"));
  // Waits through awaitTokenCall instead of waitForPage, because opening this screen may bring up
  // the PIN dialog again.
  awaitTokenCall(
      [&] {
        Page* top = topPage();
        return top != nullptr && top->objectName() == QStringLiteral("groupManagementPage") &&
               top->isVisible();
      },
      QStringLiteral("the group screen"));
  stop_(QStringLiteral("wide-groups"));
  goBack(QStringLiteral("mainPage"));

  activate(&window_);
  chooseMenuEntry(QStringLiteral("deviceAction"));
  Page* device = waitForPage(QStringLiteral("deviceSettingsPage"));
  auto* identity = waitForWidget<QLabel>(QStringLiteral("deviceIdentity"), device);
  // The token's identity, once read, names its serial number.
  const TokenStatus& status = TokenStatus::instance();
  if (!waitFor(
          [&] {
            // The identity is optional and empty until it has been read, so that is tested before
            // the serial number is used. Comparing it with the label makes sure the picture shows
            // the token's data and not the state before.
            return status.identity().has_value() &&
                   identity->text().contains(status.identity()->serial);
          },
          kWaitMs)) {
    fail(QStringLiteral("the device screen shows no identity"));
  }
  stop_(QStringLiteral("wide-device"));
  goBack(QStringLiteral("mainPage"));
  setDarkTheme(true);
  activate(&window_);
  chooseMenuEntry(QStringLiteral("deviceAction"));
  waitForPage(QStringLiteral("deviceSettingsPage"));
  stop_(QStringLiteral("wide-device-dark"));
  goBack(QStringLiteral("mainPage"));

  activate(&window_);
  chooseMenuEntry(QStringLiteral("settingsAction"));
  waitForPage(QStringLiteral("settingsPage"));
  stop_(QStringLiteral("wide-settings-dark"));
  goBack(QStringLiteral("mainPage"));
  // Ends the walk on the main page with the light theme stored, as it began.
  setDarkTheme(false);
}

}  // namespace kelvo::app::tour
