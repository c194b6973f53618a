// screenshot_tour [--english] FOLDER: shows the application's window as
// kelvo_cipher does (the same start-up steps, the same MainWindow), drives it
// through the walk of tour_walk.h as a user would with the token attached to
// the running PC/SC service, and saves a picture of the screen at its stops
// into FOLDER. In Russian (the default):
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
//   34-queue.png         two files and a folder given at once: the queue
//   35-wide-queue.png    the same in the wide window
//
// With --english the interface is in English, the user's data typed are
// English too, and the pictures are a few of the same stops:
//
//   en-start.png         the start screen
//   en-message.png       the message about the default PUK
//   en-main-narrow.png   the main page with a text encrypted (04)
//   en-settings.png      the settings screen (06)
//   en-main-wide.png     the wide window's main page with a text encrypted (26)
//
// KELVO_TOUR_EVERY_STOP=1 adds a picture of every other stop of the walk
// (all-<stop>.png, en-all-<stop>.png), for a look at the whole interface.
//
// Each walk leaves groups and notepad tables on the token: each run needs a
// fresh token (scripts/screenshots.sh makes one for each).
//
// Preferences go to a temporary folder: the user's own stay untouched. A
// picture is the screen's content over the window and any dialog on top of
// it, so it needs a real display (scripts/screenshots.sh runs it under
// Xvfb). Exits with 1 and says which step failed when a widget does not
// show up in time.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QHash>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>

#include "allocator_tuning.h"
#include "host_setup.h"
#include "main_window.h"
#include "settings_store.h"
#include "tour_walk.h"
#include "translations.h"
#include "ui_language.h"

namespace {

using kelvo::app::tour::StepFailed;

// The demo token's PIN and PUK (kelvo_vtoken's defaults); nothing secret.
constexpr char kDemoPin[] = "1234";
constexpr char kDemoPuk[] = "12345678";
constexpr int kWaitMs = 30000;
// How long a screen is left to settle (the mode notice of a new workspace
// lasts 700 ms, animations and the first paints less) before its picture.
constexpr int kSettleMs = 1000;

// The picture of each stop that has one.
const QHash<QString, QString>& russianPictures() {
  static const QHash<QString, QString> pictures = {
      {QStringLiteral("start"), QStringLiteral("01-start.png")},
      {QStringLiteral("pin"), QStringLiteral("02-pin.png")},
      {QStringLiteral("main-light"), QStringLiteral("03-main-light.png")},
      {QStringLiteral("encrypted"), QStringLiteral("04-encrypted.png")},
      {QStringLiteral("main-dark"), QStringLiteral("05-main-dark.png")},
      {QStringLiteral("settings"), QStringLiteral("06-settings.png")},
      {QStringLiteral("about"), QStringLiteral("07-about.png")},
      {QStringLiteral("passwords"), QStringLiteral("08-passwords.png")},
      {QStringLiteral("file"), QStringLiteral("09-file.png")},
      {QStringLiteral("file-progress"), QStringLiteral("10-file-progress.png")},
      {QStringLiteral("file-progress-dark"), QStringLiteral("11-file-progress-dark.png")},
      {QStringLiteral("notepad-empty"), QStringLiteral("12-notepad-empty.png")},
      {QStringLiteral("notepad-record"), QStringLiteral("13-notepad-record.png")},
      {QStringLiteral("notepad-records"), QStringLiteral("14-notepad-records.png")},
      {QStringLiteral("notepad-settings"), QStringLiteral("15-notepad-settings.png")},
      {QStringLiteral("notepad-template"), QStringLiteral("16-notepad-template.png")},
      {QStringLiteral("notepad-tables-dark"), QStringLiteral("17-notepad-tables-dark.png")},
      {QStringLiteral("notepad-record-dark"), QStringLiteral("18-notepad-record-dark.png")},
      {QStringLiteral("groups"), QStringLiteral("19-groups.png")},
      {QStringLiteral("group-invite"), QStringLiteral("20-group-invite.png")},
      {QStringLiteral("device"), QStringLiteral("21-device.png")},
      {QStringLiteral("dubl"), QStringLiteral("22-dubl.png")},
      {QStringLiteral("backup"), QStringLiteral("23-backup.png")},
      {QStringLiteral("backup-dialog"), QStringLiteral("24-backup-dialog.png")},
      {QStringLiteral("device-dark"), QStringLiteral("25-device-dark.png")},
      {QStringLiteral("wide-main-light"), QStringLiteral("26-wide-main-light.png")},
      {QStringLiteral("wide-main-dark"), QStringLiteral("27-wide-main-dark.png")},
      {QStringLiteral("wide-file"), QStringLiteral("28-wide-file.png")},
      {QStringLiteral("wide-notepad"), QStringLiteral("29-wide-notepad.png")},
      {QStringLiteral("wide-groups"), QStringLiteral("30-wide-groups.png")},
      {QStringLiteral("wide-device"), QStringLiteral("31-wide-device.png")},
      {QStringLiteral("wide-device-dark"), QStringLiteral("32-wide-device-dark.png")},
      {QStringLiteral("wide-settings-dark"), QStringLiteral("33-wide-settings-dark.png")},
      {QStringLiteral("queue"), QStringLiteral("34-queue.png")},
      {QStringLiteral("wide-queue"), QStringLiteral("35-wide-queue.png")},
  };
  return pictures;
}

const QHash<QString, QString>& englishPictures() {
  static const QHash<QString, QString> pictures = {
      {QStringLiteral("start"), QStringLiteral("en-start.png")},
      {QStringLiteral("default-puk-question"), QStringLiteral("en-message.png")},
      {QStringLiteral("encrypted"), QStringLiteral("en-main-narrow.png")},
      {QStringLiteral("settings"), QStringLiteral("en-settings.png")},
      {QStringLiteral("wide-main-light"), QStringLiteral("en-main-wide.png")},
  };
  return pictures;
}

// Saves the screen's content over `window` and every dialog shown on top of
// it as `path`.
void shoot(QWidget& window, const QString& path) {
  kelvo::app::tour::settle(kSettleMs);
  QRect area = window.frameGeometry();
  const auto tops = QApplication::topLevelWidgets();
  for (const QWidget* widget : tops) {
    if (widget != &window && widget->isVisible() && qobject_cast<const QDialog*>(widget)) {
      area |= widget->frameGeometry();
    }
  }
  QScreen* screen = window.screen();
  area &= screen->geometry();
  const QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  if (picture.isNull() || !picture.save(path)) {
    throw StepFailed(QStringLiteral("could not save %1").arg(path).toStdString());
  }
  std::printf("saved %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  kelvo::host::TuneAllocatorForFileBlocks();
  const bool english = argc == 3 && std::strcmp(argv[1], "--english") == 0;
  if (argc != 2 && !english) {
    std::fprintf(stderr, "usage: screenshot_tour [--english] OUTPUT_FOLDER\n");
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
  // The tour's language whatever the machine's locale: the Russian pictures
  // are Russian under an English session too.
  QSettings().setValue(QLatin1String(kelvo::app::kInterfaceLanguageKey),
                       static_cast<int>(english ? kelvo::i18n::LanguageChoice::English
                                                : kelvo::i18n::LanguageChoice::Russian));
  kelvo::app::installStoredLanguage();

  const QString folder = QDir(QString::fromLocal8Bit(argv[argc - 1])).absolutePath();
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "screenshot tour: cannot make %s\n", qPrintable(folder));
    return 1;
  }
  const kelvo::i18n::Language language =
      english ? kelvo::i18n::Language::English : kelvo::i18n::Language::Russian;
  // English before the window is made and again once it is (should the
  // window apply the stored choice as it starts).
  const auto installEnglish = [] {
    if (!kelvo::i18n::install(kelvo::i18n::Language::English)) {
      std::fprintf(stderr, "screenshot tour: no English translation loaded\n");
    }
  };
  if (english) {
    installEnglish();
  }

  int code = 0;
  {
    const kelvo::host::HostChannels channels;
    // The narrow pictures at a phone's size, as the window was before it
    // had a desktop size.
    kelvo::host::MainWindow window(nullptr, QSize(480, 800));
    if (english) {
      installEnglish();
    }
    window.move(0, 0);
    window.show();
    const QHash<QString, QString>& pictures = english ? englishPictures() : russianPictures();
    // KELVO_TOUR_EVERY_STOP=1: a picture at every stop too (all-<stop>.png,
    // en-all-<stop>.png), to look at the screens the committed set leaves
    // out.
    const bool everyStop = qEnvironmentVariableIntValue("KELVO_TOUR_EVERY_STOP") == 1;
    kelvo::app::tour::TourWalk walk(
        window, english ? kelvo::app::tour::englishData() : kelvo::app::tour::russianData(),
        {QString::fromLatin1(kDemoPin), QString::fromLatin1(kDemoPuk),
         english ? QStringLiteral("spring wind") : QStringLiteral("весенний ветер")},
        [&](const QString& stop) {
          QString picture = pictures.value(stop);
          if (picture.isEmpty() && everyStop) {
            picture = (english ? QStringLiteral("en-all-%1.png") : QStringLiteral("all-%1.png"))
                          .arg(stop);
          }
          if (picture.isEmpty()) {
            return;
          }
          if (kelvo::i18n::current() != language) {
            throw StepFailed("the interface language changed on the way");
          }
          shoot(window, QDir(folder).filePath(picture));
        });
    try {
      if (!QTest::qWaitForWindowExposed(&window, kWaitMs)) {
        throw StepFailed("the window was not shown");
      }
      kelvo::app::tour::activate(&window);
      walk.run();
      std::printf("screenshot tour: done\n");
    } catch (const StepFailed& failure) {
      std::fprintf(stderr, "screenshot tour: %s: %s\n", walk.step(), failure.what());
      code = 1;
    }
    // Dialogs still open go with the window; pending replies first.
    kelvo::app::tour::settle(200);
  }
  return code;
}
