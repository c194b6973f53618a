// The walk through the application's screens that the screenshot tour
// pictures and the English test reads: the window of a fresh start with one
// token attached (the default PUK still on it), driven as a user would from
// the start screen through the PIN dialog, the main page in both themes,
// the settings, About, the password management, a file and its cancelled
// runs, several files and a folder as a queue, the notepad, the groups, the device screens, and the wide window.
//
// At each screen and each dialog on the way the walk stops and hands its
// name to the caller's callback: the tour saves a picture, the test reads
// every text shown. Every dialog is found by its object name or, where only
// its title or text tells it apart (a message's kind), by the Russian text
// or any English translation the project's translation files give it, so
// the walk goes the same way in either language.
//
// No dialog of the duplication, the backup or the wipe is ever confirmed:
// the token stays as it is. The walk leaves behind two groups and two
// notepad tables on the token, so each walk needs a fresh token.
#pragma once

#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <stdexcept>

namespace kelvo::app {
class Navigator;
class Page;
}  // namespace kelvo::app

namespace kelvo::app::tour {

// A step of the walk that did not come about (a widget that did not show
// up in time, an error message); what() says what was awaited.
struct StepFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the walk types as the user's own data.
struct TourData {
  QString plainText;
  // The file chosen (created in a temporary folder of the walk's own).
  QString fileName;
  // The notepad's two tables and the first one's two records (four fields
  // each: name, note, address, hidden value).
  QStringList tables;
  QList<QStringList> records;
  // The two groups made on the group screen.
  QStringList groups;

  // Every text above (the user's data as the screens may show them).
  QStringList all() const;
};

// The tour's Russian sample data and its English counterpart.
TourData russianData();
TourData englishData();

// The token's PIN and PUK and the pass phrase typed for the encryption and
// the groups.
struct TourSecrets {
  QString pin;
  QString puk;
  QString passPhrase;
};

// The English translations of each Russian source text in the translation
// files (*_en.ts) of `folder`, from every context (a text may be translated
// in several) and each plural form; empty ones left out. A file that cannot
// be read or parsed adds a line to `errors` (when given).
QMultiHash<QString, QString> readTranslations(const QString& folder, QStringList* errors);

// The folder of the project's translation files.
QString translationFolder();

// Whether `shown` is the Russian text `russian` or one of the English
// translations the project's translation files (i18n/ts) give it.
bool says(const QString& shown, const QString& russian);

// Runs the event loop for `ms` milliseconds.
void settle(int ms);

// Makes `window` the active window, as a click into it would (without a
// window manager the X server gives the focus only when asked).
void activate(QWidget* window);

class TourWalk {
 public:
  // Called at each stop with its name: the screens' names are
  //   start, pin, main-light, encrypted, main-dark, settings, about,
  //   passwords, file, file-progress, file-progress-dark, notepad-empty,
  //   notepad-record, notepad-records, notepad-settings, notepad-template,
  //   notepad-tables-dark, notepad-record-dark, groups, group-invite,
  //   device, dubl, backup, backup-dialog, device-dark, wide-main-light,
  //   wide-main-dark, wide-file, wide-notepad, wide-groups, wide-device,
  //   wide-device-dark, wide-settings-dark
  // (in this order, each once), and in between the dialogs answered on the
  // way: default-puk-question, file-chooser, save-chooser, warning,
  // pin-again, run-cancelled, table-name, notepad-record-2, save-question,
  // saved, create-group. A dialog stop comes while the dialog is shown,
  // before the walk answers it.
  using Stop = std::function<void(const QString& name)>;

  TourWalk(QWidget& window, TourData data, TourSecrets secrets, Stop stop);

  // Walks the whole way; throws StepFailed.
  void run();

  // The step under way, for the failure message.
  const char* step() const { return step_; }

 private:
  Navigator* navigator() const;
  Page* topPage() const;
  template <typename T>
  T* waitForWidget(const QString& name, const QWidget* root = nullptr);
  Page* waitForPage(const QString& name);
  void chooseMenuEntry(const QString& action);
  void goBack(const QString& to);
  void goBackTo(const QString& page);
  QString statusText() const;
  // Stops at `dialog` under `name`, once per dialog shown.
  void stopAt(QWidget* dialog, const QString& name);
  void awaitTokenCall(const std::function<bool()>& done, const QString& what);
  // Presses "ОК" of the message dialog `dialog` when it offers one.
  bool pressOk(QWidget* dialog);

  void startScreen();
  void pinDialog();
  void mainPage();
  void encryptText(const QString& stop);
  void setDarkTheme(bool dark);
  void darkTheme();
  void settingsScreen();
  void aboutScreen();
  void passwordsScreen();
  void fileScreens();
  void chooseFile(const QString& path);
  void runUntilProgress(const QString& stop);
  void queueScreen(const QString& stop);
  void addTable(const QString& name);
  void tapRow(int row);
  void addRecord(const QStringList& values, const QString& stop);
  void leaveNotepadSaving();
  void notepadScreens();
  void createGroup(const QString& name);
  void groupScreens();
  void tapTitle(Page* page);
  void deviceScreens();
  void wideScreens();

  QWidget& window_;
  TourData data_;
  TourSecrets secrets_;
  Stop stop_;
  QTemporaryDir files_;
  QList<QPointer<QWidget>> stopped_;
  const char* step_ = "start";
};

}  // namespace kelvo::app::tour
