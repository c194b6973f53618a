// The look without tokens: the two themes as they are drawn, the system
// mode, the bundled font, Qt's own texts in Russian, the icons and logos,
// the settings and About screens in the application's window, and how the
// preference store is read into the settings records. With KELVO_LOOK_DIR
// set, the screens are also saved there as PNG files in both themes.
#include <QApplication>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

#include "about_page.h"
#include "app_bar.h"
#include "fonts.h"
#include "icons.h"
#include "logos.h"
#include "message_dialog.h"
#include "my_app.h"
#include "navigator.h"
#include "palette.h"
#include "settings_page.h"
#include "settings_store.h"
#include "theme.h"
#include "translations.h"
#include "ui_language.h"
#include "window_geometry.h"

namespace kelvo::app::test {
namespace {

// Compares red, green and blue one by one and ignores alpha, so a caller that cares about
// transparency checks it separately. With the default tolerance a wanted channel of 100 accepts 88
// to 112, and one channel outside its range is enough for false.
bool near(const QColor& seen, const QColor& wanted, int tolerance = 12) {
  return std::abs(seen.red() - wanted.red()) <= tolerance &&
         std::abs(seen.green() - wanted.green()) <= tolerance &&
         std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// Gives #AARRGGBB for failure messages, so the alpha that near() ignores can still be read there.
QString describe(const QColor& colour) {
  return colour.name(QColor::HexArgb);
}

// The colour at `point` of `widget` as it is drawn now (device pixels).
QColor drawnAt(QWidget* widget, const QPoint& point) {
  // grab() renders the widget at its device pixel ratio, while the point is given in the widget's
  // coordinates. At ratio 2 the point (4, 20) therefore reads pixel (8, 40).
  const QImage image = widget->grab().toImage();
  const qreal ratio = image.devicePixelRatio();
  return image.pixelColor(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

// Saves `widget` as KELVO_LOOK_DIR/<name>.png when that variable is set.
void snap(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("KELVO_LOOK_DIR");
  if (folder.isEmpty()) {
    return;
  }
  QDir().mkpath(folder);
  // The pointer away from the buttons, so that none shows its hover look.
  QTest::mouseMove(widget, QPoint(widget->width() - 2, widget->height() - 2));
  QApplication::processEvents();
  widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

// Replaces the whole store with the given values; an empty map leaves it empty. The default
// QSettings takes its file from the names, format and path set in initTestCase, so this may run
// only after them.
void fillStore(const QVariantMap& values) {
  QSettings store;
  store.clear();
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    store.setValue(it.key(), it.value());
  }
  store.sync();
}

// Sets all five fields, so an expected record built here does not lean on the defaults of
// ApplSettings.
ApplSettings record(bool askNull, bool askRepeat, bool dark, WorkMode mode, const QString& dir) {
  ApplSettings settings;
  settings.askNullPasPhr = askNull;
  settings.askRepeatPasPhr = askRepeat;
  settings.darkTheme = dark;
  settings.defWorkMode = mode;
  settings.dirPath = dir;
  return settings;
}

// The desktop portal's settings as a test sets them: answers Read for the
// appearance's color-scheme with `scheme` (wrapped once or twice), or with
// an error while `scheme` is negative. It lives in a thread of its own, on
// a connection of its own, as a real portal is another process.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  // Written by the test's thread and read by Read() in the portal's thread, hence atomic, like the
  // flag below.
  std::atomic<int> scheme{-1};
  std::atomic<bool> wrappedTwice{false};

 public slots:
  QDBusVariant Read(const QString& group, const QString& key) {
    if (scheme < 0 || group != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme")) {
      // Once an error reply is sent, Qt D-Bus ignores the slot's return value, so the empty
      // variant returned below never reaches the caller.
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("no such setting"));
      return {};
    }
    // The cast decides the D-Bus type: a uint travels as "u", which is the type of color-scheme,
    // while a plain int would travel as "i".
    const QVariant value = QVariant::fromValue(static_cast<uint>(scheme));
    return wrappedTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value)))
                        : QDBusVariant(value);
  }
};

}  // namespace

// The tests share the settings store, the Theme singleton, the installed language and the fake
// portal. cleanup() resets the store, the desktop probe, the portal and the window after each
// test, but not the theme or the language, so a test that depends on the theme sets it first.
// QtTest runs the slots in the order declared here: qtOwnTextsAreRussian installs Russian early,
// and later tests compare Russian texts.
class LookTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void bundledFontBecomesTheApplicationFont();
  void qtOwnTextsAreRussian();
  void storedLanguageIsInstalledAtStart_data();
  void storedLanguageIsInstalledAtStart();
  void storeIsReadIntoRecords_data();
  void storeIsReadIntoRecords();
  void themesDrawTheirColours_data();
  void themesDrawTheirColours();
  void systemModeFollowsTheDesktop_data();
  void systemModeFollowsTheDesktop();
  void desktopSchemeComesFromThePortal_data();
  void desktopSchemeComesFromThePortal();
  void desktopChangeReachesTheSystemModeOnly();
  void iconsAndLogosDraw();
  void menuBarOverflowButtonDrawsFusionsIcon();
  void settingsPageStoresAtOnceAndClosesWithTheShownValues();
  void aboutPageFollowsTheTheme();
  void firstStartFitsTheScreen_data();
  void firstStartFitsTheScreen();
  void geometryComesBackAfterARestart();

 private:
  // A window with the application's root on the start screen.
  MyApp* startApp();

  // Holds the settings files of the run and is deleted with the test object, so the user's own
  // settings are not touched.
  QTemporaryDir settingsDir_;
  std::unique_ptr<QWidget> window_;
  // A private session bus with the fake portal on it, when dbus-daemon is
  // there.
  QProcess bus_;
  // Runs Read(). It has to be stopped before the members are destroyed, because destroying a
  // running QThread aborts the program.
  QThread portalThread_;
  FakePortal portal_;
  // Stays false when dbus-daemon does not start or a step of the portal's registration fails; the
  // two portal tests then skip themselves.
  bool portalUp_ = false;
};

// The names, format and path come before the first default-constructed QSettings, which fillStore
// creates; otherwise it would open another file. The version set here is the one
// aboutPageFollowsTheTheme expects on the page.
void LookTest::initTestCase() {
  QCoreApplication::setOrganizationName(QStringLiteral("Kelvo"));
  QCoreApplication::setApplicationName(QStringLiteral("Kelvo Cipher Look"));
  QCoreApplication::setApplicationVersion(QStringLiteral("3.14.15"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir_.path());
  fillStore({});

  // Before anything asks for the session bus: a private one.
  bus_.start(QStringLiteral("dbus-daemon"),
             {QStringLiteral("--session"), QStringLiteral("--nofork"),
              QStringLiteral("--print-address=1")});
  // The daemon writes its address as a line on its standard output, so readable output means that
  // the bus can be reached. If either wait runs out after 5 seconds, the set-up goes on without a
  // portal.
  if (bus_.waitForStarted(5000) && bus_.waitForReadyRead(5000)) {
    const QByteArray address = bus_.readLine().trimmed();
    // Qt opens its session bus connection on first use and keeps it, so the address has to be in
    // the environment before sessionBus() is called below.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // Calls are delivered in the thread the object lives in. Once moved, it can answer even while
    // the main thread is blocked waiting for the reply.
    portal_.moveToThread(&portalThread_);
    portalThread_.start();
    // A named connection is separate from sessionBus(), so the caller and the portal are two
    // different peers on the private bus.
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fakePortal"));
    // The chain stops at the first failure. The object is registered before the service name, so
    // whoever finds the name finds the object behind it as well.
    portalUp_ = portalBus.isConnected() &&
                portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                         &portal_, QDBusConnection::ExportAllSlots) &&
                portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
                QDBusConnection::sessionBus().isConnected();
  }
}

// The portal leaves the bus first, so that no new call arrives, then its thread ends, and only
// then is the daemon killed. quit() and wait() do no harm when the thread was never started.
void LookTest::cleanupTestCase() {
  QDBusConnection::disconnectFromBus(QStringLiteral("fakePortal"));
  portalThread_.quit();
  portalThread_.wait();
  if (bus_.state() != QProcess::NotRunning) {
    bus_.kill();
    bus_.waitForFinished(5000);
  }
}

// QtTest calls this after every test function and after every row of a table, also when the test
// failed or skipped itself.
void LookTest::cleanup() {
  // Queued resumptions of closed pages' callers and deferred deletions run
  // before the window goes, as the event loop would run them.
  QTest::qWait(10);
  portal_.scheme = -1;
  portal_.wrappedTwice = false;
  window_.reset();
  // A probe left by one test would answer in place of the portal in the next;
  // desktopSchemeComesFromThePortal depends on there being none.
  Theme::setDesktopProbe({});
  AboutApplicationPage::setLinkOpener({});
  fillStore({});
}

// window_ owns the application widget, so the returned pointer is good only until cleanup() or the
// next startApp(). The stored theme is applied in here, so a test that needs a certain desktop
// brightness sets the probe before calling it.
MyApp* LookTest::startApp() {
  window_ = std::make_unique<QWidget>();
  window_->resize(480, 800);
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* app = new MyApp(window_.get());
  layout->addWidget(app);
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get())) {
    // Only a warning, because QVERIFY returns without a value and cannot stand in a function that
    // returns a pointer.
    qWarning("the window was not shown");
  }
  // The stored theme is applied right after the first frame.
  QTest::qWait(20);
  return app;
}

void LookTest::bundledFontBecomesTheApplicationFont() {
  const QStringList bundled =
      QDir(QStringLiteral(":/kelvo/fonts")).entryList({QStringLiteral("*.ttf")}, QDir::Files);
  // Read before the fonts are loaded, so that a build without them can show that the font did not
  // change.
  const QString before = QApplication::font().family();
  // The loader must return the number of .ttf files in the resources, which is 0 when there are
  // none.
  QCOMPARE(loadApplicationFonts(), static_cast<int>(bundled.size()));
  if (bundled.isEmpty()) {
    // Built without the fetched fonts: the system font stays.
    QCOMPARE(QApplication::font().family(), before);
    return;
  }
  const QString family = QString::fromLatin1(palette::kFontFamily);
  QCOMPARE(QApplication::font().family(), family);
  // font().family() only repeats the family asked for; QFontInfo tells which one is really used,
  // so a silent substitute fails here.
  QCOMPARE(QFontInfo(QApplication::font()).family(), family);
  const QStringList styles = QFontDatabase::styles(family);
  for (const char* style : {"Regular", "Medium", "SemiBold", "Bold"}) {
    QVERIFY2(styles.contains(QLatin1String(style)), style);
  }
  // Every text of the interface is Russian.
  const QFontMetrics metrics(QApplication::font());
  // "Ё" and "№" lie outside the continuous Unicode range from "А" to "я", so a font with only that
  // range does not pass.
  for (const QChar letter : QStringLiteral("ЖЁщъ№")) {
    QVERIFY2(metrics.inFont(letter), qPrintable(QString(letter)));
  }
}

void LookTest::qtOwnTextsAreRussian() {
  QVERIFY(i18n::install(i18n::Language::Russian));
  // "QPlatformTheme" is the context of Qt's own button texts, so this needs Qt's Russian catalogue
  // and not just the application's.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
  // A second install keeps one set of translators.
  QVERIFY(i18n::install(i18n::Language::Russian));
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
}

void LookTest::storedLanguageIsInstalledAtStart_data() {
  QTest::addColumn<QVariant>("stored");  // an invalid QVariant: no key
  QTest::addColumn<bool>("english");
  // "As in the system" on this machine: the test's environment says which
  // language that is (the test runs under a Russian and an English one).
  const QString system = qEnvironmentVariable("KELVO_SYSTEM_LANGUAGE");
  const bool systemEnglish = system == QLatin1String("English");
  // A stored 1 means Russian and 2 English; 0, a missing key, an unknown number and a text all
  // lead to the system's language.
  QTest::newRow("no choice: the system's") << QVariant() << systemEnglish;
  QTest::newRow("as in the system") << QVariant(0) << systemEnglish;
  QTest::newRow("Russian") << QVariant(1) << false;
  QTest::newRow("English") << QVariant(2) << true;
  QTest::newRow("an unknown number: the system's") << QVariant(7) << systemEnglish;
  QTest::newRow("not a number: the system's") << QVariant(QStringLiteral("en")) << systemEnglish;
}

void LookTest::storedLanguageIsInstalledAtStart() {
  QFETCH(QVariant, stored);
  QFETCH(bool, english);
  // The test macros leave the function by return, so a guard is the way to put Russian back after
  // a failure or a skip too. cleanup() empties the store but does not touch the installed
  // language.
  const auto restore = qScopeGuard([] {
    QSettings().remove(QLatin1String(kInterfaceLanguageKey));
    i18n::install(i18n::Language::Russian);
  });
  if (qEnvironmentVariableIsEmpty("KELVO_SYSTEM_LANGUAGE") && !stored.isValid()) {
    QSKIP("KELVO_SYSTEM_LANGUAGE does not say the system's language");
  }
  // Starts from the opposite language; otherwise an installStoredLanguage() that did nothing could
  // pass.
  i18n::install(english ? i18n::Language::Russian : i18n::Language::English);
  QSettings store;
  store.remove(QLatin1String(kInterfaceLanguageKey));
  if (stored.isValid()) {
    store.setValue(QLatin1String(kInterfaceLanguageKey), stored);
  }
  store.sync();
  QCOMPARE(installStoredLanguage(), english ? i18n::Language::English : i18n::Language::Russian);
  QCOMPARE(i18n::current(), english ? i18n::Language::English : i18n::Language::Russian);
  // Ours and Qt's own texts alike.
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"),
           english ? QStringLiteral("Cancel") : QStringLiteral("Отмена"));
  // Built after the installation, so its title shows that the application's own texts changed
  // along with Qt's.
  SettingsPage page(ApplSettings{});
  auto* title = page.findChild<QLabel*>(QStringLiteral("appBarTitleText"));
  QVERIFY(title != nullptr);
  QCOMPARE(title->text(), english ? QStringLiteral("Settings") : QStringLiteral("Настройки"));
}

// Each row checks two readers of the same store. "saved" is what getSavedSettings returns as a new
// record, while "previous" and "shared" are an existing record before and after
// readSavedSettingsInto, which can change just a part of it.
void LookTest::storeIsReadIntoRecords_data() {
  QTest::addColumn<QVariantMap>("stored");
  QTest::addColumn<bool>("readable");
  QTest::addColumn<ApplSettings>("saved");     // getSavedSettings
  QTest::addColumn<ApplSettings>("previous");  // the shared record before
  QTest::addColumn<ApplSettings>("shared");    // and after the main page's reading

  const ApplSettings defaults;
  // Differs in all five fields from what the first row expects getSavedSettings to make of an
  // empty store, so a field left unread cannot pass for one that was read as its default.
  const ApplSettings previous =
      record(false, false, true, WorkMode::ModeTT, QStringLiteral("/prev"));
  QTest::newRow("empty store: the defaults")
      << QVariantMap{} << true << record(true, true, false, WorkMode::ModeDS, QString()) << previous
      << defaults;
  // The mode is stored as text with its "WorkMode." prefix, and the directory's key is defDirPath
  // although the record's field is dirPath.
  const QVariantMap all{{"askNullPasPhr", false},
                        {"askRepeatPasPhr", false},
                        {"darkTheme", true},
                        {"defWorkMode", "WorkMode.ModeTT"},
                        {"defDirPath", "/home/user/out"}};
  const ApplSettings allRead =
      record(false, false, true, WorkMode::ModeTT, QStringLiteral("/home/user/out"));
  QTest::newRow("every key stored") << all << true << allRead << ApplSettings() << allRead;
  const ApplSettings group = record(true, true, false, WorkMode::ModeGR, QString());
  QTest::newRow("group mode") << QVariantMap{{"defWorkMode", "WorkMode.ModeGR"}} << true << group
                              << previous << group;
  const ApplSettings unknown = record(true, true, false, WorkMode::ModeUnknown, QString());
  QTest::newRow("ModeUnknown is accepted") << QVariantMap{{"defWorkMode", "WorkMode.ModeUnknown"}}
                                           << true << unknown << previous << unknown;
  // An unmatched mode ends the reading: the start screen keeps its
  // defaults; the shared record keeps what was read before the mode and
  // its previous mode (and what comes after it).
  const QVariantMap unmatched{{"askNullPasPhr", true},
                              {"askRepeatPasPhr", true},
                              {"darkTheme", false},
                              {"defWorkMode", "WorkMode.ModeXY"},
                              {"defDirPath", "/new"}};
  // Traced from previous (false, false, true, ModeTT, "/prev"): the two ask flags become true and
  // the dark theme false, then "WorkMode.ModeXY" matches nothing. The mode stays ModeTT, and
  // "/new" is never read, so "/prev" stays.
  QTest::newRow("unmatched mode") << unmatched << false << ApplSettings() << previous
                                  << record(true, true, false, WorkMode::ModeTT,
                                            QStringLiteral("/prev"));
  // The store has no flags here, yet the shared record's flags change to true, true, false: a
  // missing key is read as its default, and that happens before the mode ends the reading.
  QTest::newRow("mode without its prefix")
      << QVariantMap{{"defWorkMode", "ModeGR"}} << false << ApplSettings() << previous
      << record(true, true, false, WorkMode::ModeTT, QStringLiteral("/prev"));
  // Mode names are matched with their letter case. The dark theme is still taken from the store,
  // as it is read before the mode.
  QTest::newRow("mode in other letter case")
      << QVariantMap{{"defWorkMode", "workmode.modegr"}, {"darkTheme", true}} << false
      << ApplSettings() << previous
      << record(true, true, true, WorkMode::ModeTT, QStringLiteral("/prev"));
}

void LookTest::storeIsReadIntoRecords() {
  QFETCH(QVariantMap, stored);
  QFETCH(bool, readable);
  QFETCH(ApplSettings, saved);
  QFETCH(ApplSettings, previous);
  QFETCH(ApplSettings, shared);
  fillStore(stored);

  const std::optional<ApplSettings> read = getSavedSettings();
  // An unmatched mode gives no record at all, not a partly filled one, so "saved" is compared only
  // in the readable rows.
  QCOMPARE(read.has_value(), readable);
  if (read) {
    QVERIFY(*read == saved);
  }
  ApplSettings record = previous;
  readSavedSettingsInto(record);
  // Compared field by field, so that a failure names the field that went wrong.
  QCOMPARE(record.askNullPasPhr, shared.askNullPasPhr);
  QCOMPARE(record.askRepeatPasPhr, shared.askRepeatPasPhr);
  QCOMPARE(record.darkTheme, shared.darkTheme);
  QCOMPARE(record.defWorkMode, shared.defWorkMode);
  QCOMPARE(record.dirPath, shared.dirPath);
}

void LookTest::themesDrawTheirColours_data() {
  QTest::addColumn<bool>("dark");
  QTest::addColumn<QColor>("text");
  QTest::addColumn<QColor>("raised");
  QTest::addColumn<QColor>("focusBorder");
  // The raised button is teal in the light theme and brand blue in the dark one, while the focus
  // border has the text's colour in both.
  QTest::newRow("light") << false << palette::kBrandBlue << palette::kTeal << palette::kBrandBlue;
  QTest::newRow("dark") << true << palette::kPaleBlue << palette::kBrandBlue << palette::kPaleBlue;
}

void LookTest::themesDrawTheirColours() {
  QFETCH(bool, dark);
  QFETCH(QColor, text);
  QFETCH(QColor, raised);
  QFETCH(QColor, focusBorder);
  // Created before apply(), or the signal would be missed. apply() must emit changed once, with
  // the dark flag as its argument.
  QSignalSpy changed(&Theme::instance(), &Theme::changed);
  Theme::instance().apply(dark ? ThemeMode::Dark : ThemeMode::Light);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed.first().first().toBool(), dark);
  QCOMPARE(Theme::instance().isDark(), dark);
  QCOMPARE(QApplication::palette().color(QPalette::WindowText), text);
  // Lightness runs from 0 to 255, so a window colour below 128 counts as dark.
  QCOMPARE(QApplication::palette().color(QPalette::Window).lightness() < 128, dark);

  window_ = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window_.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* bar = new AppBar(QStringLiteral("Заголовок"), window_.get());
  layout->addWidget(bar);
  auto* raisedButton = new QPushButton(QStringLiteral("ОК"), window_.get());
  layout->addWidget(raisedButton);
  auto* field = new QLineEdit(window_.get());
  layout->addWidget(field);
  // A second field that never gets the focus, to compare its border with the focused one.
  auto* other = new QLineEdit(window_.get());
  layout->addWidget(other);
  window_->resize(360, 240);
  window_->show();
  QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  // A field has keyboard focus only while its window is the active one, so activation is awaited
  // before setFocus().
  window_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  field->setFocus();
  QTRY_VERIFY(field->hasFocus());

  // Two pixels below the top edge, to read the bar's background and not the title. The bar is
  // brand blue in both themes.
  const QColor barColour = drawnAt(bar, QPoint(bar->width() / 2, 2));
  QVERIFY2(near(barColour, palette::kBrandBlue), qPrintable(describe(barColour)));
  // Near the left edge at half height, inside the button but away from its centred text.
  const QColor buttonColour = drawnAt(raisedButton, QPoint(4, raisedButton->height() / 2));
  QVERIFY2(near(buttonColour, raised), qPrintable(describe(buttonColour)));
  QCOMPARE(raisedButton->font().pixelSize(), 20);
  // Column 0 is where the field's border is drawn.
  const QColor focused = drawnAt(field, QPoint(0, field->height() / 2));
  QVERIFY2(near(focused, focusBorder), qPrintable(describe(focused)));
  const QColor idle = drawnAt(other, QPoint(0, other->height() / 2));
  // With tolerance 30 the idle border must differ from the focus colour by more than 30 in at
  // least one channel; a slight difference in shade would not do.
  QVERIFY2(!near(idle, focusBorder, 30), qPrintable(describe(idle)));

  // The shared message dialog in this theme: its title in the text colour.
  MessageDialog dialog(window_.get(), QStringLiteral("Предупреждение"),
                       QStringLiteral("Внимание!!! Парольная фраза пустая. Нажмите ОК для "
                                      "продолжения операции или Отмена, если хотите ввести "
                                      "парольную фразу."),
                       QStringLiteral("ОК"), QStringLiteral("Отмена"));
  // The qualified name calls the base class's show(), which returns at once, so the dialog can be
  // examined while it is open.
  dialog.QDialog::show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  auto* title = dialog.findChild<QLabel*>(QStringLiteral("messageTitle"));
  QVERIFY(title != nullptr);
  QCOMPARE(title->palette().color(QPalette::WindowText), text);
  QCOMPARE(title->font().pixelSize(), 20);
  snap(&dialog, dark ? QStringLiteral("dialog-dark") : QStringLiteral("dialog-light"));
  dialog.done(QDialog::Accepted);
}

void LookTest::systemModeFollowsTheDesktop_data() {
  QTest::addColumn<bool>("desktopDark");
  QTest::newRow("desktop prefers dark") << true;
  QTest::newRow("desktop prefers light") << false;
}

void LookTest::systemModeFollowsTheDesktop() {
  QFETCH(bool, desktopDark);
  // From the other brightness, so that the change shows.
  Theme::instance().apply(desktopDark ? ThemeMode::Light : ThemeMode::Dark);
  // The flag is captured by value because the probe outlives this function: it stays set until
  // cleanup() removes it.
  Theme::setDesktopProbe([desktopDark] { return desktopDark; });
  QCOMPARE(Theme::desktopPrefersDark(), desktopDark);
  Theme::instance().apply(ThemeMode::System);
  // The mode must stay System and not turn into the Light or Dark it resolves to, or later desktop
  // changes would no longer be followed.
  QCOMPARE(Theme::instance().mode(), ThemeMode::System);
  QCOMPARE(Theme::instance().isDark(), desktopDark);
  QCOMPARE(QApplication::palette().color(QPalette::Window).lightness() < 128, desktopDark);
}

void LookTest::desktopSchemeComesFromThePortal_data() {
  QTest::addColumn<int>("scheme");
  QTest::addColumn<bool>("wrappedTwice");
  QTest::addColumn<bool>("dark");
  // Without an answer or a preference: the platform palette, light here.
  QTest::newRow("prefer dark") << 1 << false << true;
  QTest::newRow("prefer dark, older portal") << 1 << true << true;
  QTest::newRow("prefer light") << 2 << false << false;
  QTest::newRow("no preference") << 0 << false << false;
  QTest::newRow("setting missing") << -1 << false << false;
}

void LookTest::desktopSchemeComesFromThePortal() {
  if (!portalUp_) {
    QSKIP("no dbus-daemon for a private session bus");
  }
  QFETCH(int, scheme);
  QFETCH(bool, wrappedTwice);
  QFETCH(bool, dark);
  // Set before the question is asked, since Read() looks at both values at the moment of the call.
  portal_.scheme = scheme;
  portal_.wrappedTwice = wrappedTwice;
  QCOMPARE(Theme::desktopPrefersDark(), dark);
}

void LookTest::desktopChangeReachesTheSystemModeOnly() {
  if (!portalUp_) {
    QSKIP("no dbus-daemon for a private session bus");
  }
  // The portal's notice comes from the portal's own connection.
  const auto announce = [this](int scheme) {
    // Changed before the notice goes out, so that a listener which asks the portal again gets the
    // same answer as the notice carries.
    portal_.scheme = scheme;
    QDBusMessage notice = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    // The signal carries the group, the key and the value, the last wrapped in a single variant.
    notice << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(static_cast<uint>(scheme))));
    QDBusConnection(QStringLiteral("fakePortal")).send(notice);
  };
  // Starts from light, so that the announced 1 is a visible change.
  portal_.scheme = 2;
  Theme::instance().apply(ThemeMode::System);
  QVERIFY(!Theme::instance().isDark());
  announce(1);
  // The notice arrives through the event loop, so the check is repeated until it has been handled.
  QTRY_VERIFY(Theme::instance().isDark());
  QCOMPARE(Theme::instance().mode(), ThemeMode::System);

  // A chosen theme stays what it is.
  Theme::instance().apply(ThemeMode::Light);
  announce(1);
  // There is nothing to wait for when no change is expected, so the notice just gets 100 ms to
  // arrive.
  QTest::qWait(100);
  QVERIFY(!Theme::instance().isDark());
  QCOMPARE(Theme::instance().mode(), ThemeMode::Light);
}

void LookTest::iconsAndLogosDraw() {
  const QColor colour(0x12, 0x9A, 0x3C);
  for (const char* name : {icon::kPerson, icon::kTwoPersons, icon::kGroup, icon::kBack, icon::kMenu,
                           icon::kCopy, icon::kShare, icon::kFileEncrypt, icon::kFileDecrypt,
                           icon::kPreview, icon::kArrowDown, icon::kArrowUp, icon::kClear}) {
    const QIcon drawn = appIcon(QLatin1String(name), colour);
    QVERIFY2(!drawn.isNull(), name);
    const QImage image = drawn.pixmap(QSize(24, 24)).toImage();
    int inked = 0;
    bool recoloured = true;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor pixel = image.pixelColor(x, y);
        // Only pixels at least half opaque are counted and compared; the fainter ones at smoothed
        // edges are left out. In a 24 by 24 image, 13 to 287 of the 576 pixels may be inked.
        if (pixel.alpha() >= 128) {
          ++inked;
          recoloured = recoloured && near(pixel, colour, 4);
        }
      }
    }
    // A shape, not a filled square, in the colour asked for.
    QVERIFY2(inked > 12 && inked < image.width() * image.height() / 2, name);
    QVERIFY2(recoloured, name);
  }

  for (const Logo logo : {Logo::Product, Logo::Maker}) {
    const QImage light = logoPixmap(logo, 32, false).toImage();
    const QImage dark = logoPixmap(logo, 32, true).toImage();
    QVERIFY(!light.isNull());
    QVERIFY(!dark.isNull());
    QCOMPARE(light.size(), dark.size());
    QVERIFY(light.width() > 2 * light.height());  // the mark and the wordmark
    // The dark variant has to be a different picture, not the light one returned again.
    QVERIFY(light != dark);
    const QPixmap wide = logoPixmapForWidth(logo, 400, false);
    // The pixmap's width is in device pixels; divided by its ratio it must give the 400 asked for
    // on any screen.
    QCOMPARE(qRound(wide.width() / wide.devicePixelRatio()), 400);
  }
}

// The application's style makes the overflow button's icon of a menu bar
// when it is drawn rather than as the bar is built; drawn, it is Fusion's.
void LookTest::menuBarOverflowButtonDrawsFusionsIcon() {
  // Comes before the menu bar is built, because the bar creates its overflow button with the style
  // in force at that time.
  Theme::installStyle();
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  QVERIFY(fusion != nullptr);
  QMenuBar bar;
  // Qt's internal name for the button that holds the menus which do not fit.
  auto* overflow = bar.findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
  QVERIFY(overflow != nullptr);
  QVERIFY(!overflow->icon().isNull());
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
    const QImage expected =
        fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)
            .pixmap(QSize(16, 16), mode)
            .toImage();
    const QImage drawn = overflow->icon().pixmap(QSize(16, 16), mode).toImage();
    QVERIFY(!expected.isNull());
    // Both images are brought to one pixel format, so that only their pixels decide.
    QCOMPARE(drawn.convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
  }
}

void LookTest::settingsPageStoresAtOnceAndClosesWithTheShownValues() {
  // Fixes the desktop as light before the application starts, so the first look does not depend on
  // the machine.
  Theme::setDesktopProbe([] { return false; });
  MyApp* app = startApp();
  QVERIFY(!Theme::instance().isDark());
  snap(window_.get(), QStringLiteral("start-light"));

  // ModeUnknown and a directory are given on purpose: the page has to show some mode for the
  // first, and the second shows up again in the check of the returned record.
  ApplSettings opened =
      record(true, false, false, WorkMode::ModeUnknown, QStringLiteral("/somewhere"));
  auto* page = new SettingsPage(opened);
  QVariant result;
  bool closed = false;
  connect(page, &Page::pageClosed, this, [&](const QVariant& value) {
    result = value;
    closed = true;
  });
  app->navigator()->push(page);
  QTRY_VERIFY(page->isVisible());

  auto* askNull = page->findChild<QCheckBox*>(QStringLiteral("askNullPasPhrSwitch"));
  auto* askRepeat = page->findChild<QCheckBox*>(QStringLiteral("askRepeatPasPhrSwitch"));
  auto* dark = page->findChild<QCheckBox*>(QStringLiteral("darkThemeSwitch"));
  auto* modeDS = page->findChild<QToolButton*>(QStringLiteral("defModeDS"));
  auto* modeTT = page->findChild<QToolButton*>(QStringLiteral("defModeTT"));
  auto* modeGR = page->findChild<QToolButton*>(QStringLiteral("defModeGR"));
  QVERIFY(askNull && askRepeat && dark && modeDS && modeTT && modeGR);
  QVERIFY(askNull->isChecked());
  QVERIFY(!askRepeat->isChecked());
  QVERIFY(!dark->isChecked());
  // ModeUnknown shows the first mode.
  QVERIFY(modeDS->isChecked() && !modeTT->isChecked() && !modeGR->isChecked());
  snap(window_.get(), QStringLiteral("settings-light"));

  QSettings store;
  // Opening the page alone must not write the theme's key; it appears with the first click.
  QVERIFY(!store.contains(kDarkThemeKey));
  // Clicks 20 pixels from the right end of the row, at the switch itself; the next click tries the
  // text at the left end.
  QTest::mouseClick(dark, Qt::LeftButton, {}, QPoint(dark->width() - 20, dark->height() / 2));
  QVERIFY(dark->isChecked());
  QVERIFY(Theme::instance().isDark());
  // `store` was opened before the click but sees the new value, because QSettings objects on the
  // same file within one process share their data.
  QCOMPARE(store.value(kDarkThemeKey), QVariant(true));
  // Clicking the row's text toggles too.
  QTest::mouseClick(askNull, Qt::LeftButton, {}, QPoint(10, askNull->height() / 2));
  QCOMPARE(store.value(kAskNullPasPhrKey).toBool(), false);
  QTest::mouseClick(modeTT, Qt::LeftButton);
  QVERIFY(modeTT->isChecked() && !modeDS->isChecked());
  QCOMPARE(store.value(kDefWorkModeKey).toString(), QStringLiteral("WorkMode.ModeTT"));
  // The toggle icons follow the theme: pale blue on the dark one.
  const QImage icon = modeGR->icon().pixmap(QSize(24, 24)).toImage();
  // One fully opaque pixel within 2 of pale blue is enough, and the loops stop at it. Partly
  // transparent edge pixels are no reliable measure of the colour.
  bool paleBlue = false;
  for (int y = 0; y < icon.height() && !paleBlue; ++y) {
    for (int x = 0; x < icon.width() && !paleBlue; ++x) {
      paleBlue = icon.pixelColor(x, y).alpha() == 255 &&
                 near(icon.pixelColor(x, y), palette::kPaleBlue, 2);
    }
  }
  QVERIFY(paleBlue);
  snap(window_.get(), QStringLiteral("settings-dark"));

  QTest::keyClick(page, Qt::Key_Escape);
  QTRY_VERIFY(closed);
  QVERIFY(result.canConvert<ApplSettings>());
  const ApplSettings back = result.value<ApplSettings>();
  // Traced from the opened record (true, false, false, ModeUnknown, "/somewhere"): the click on
  // the text makes the first flag false, the second was never clicked, the dark switch gives true
  // and the mode button ModeTT. The directory comes back empty, not as it was passed in.
  QVERIFY(back == record(false, false, true, WorkMode::ModeTT, QString()));
  // The page has to leave the navigator with another page below it. `page` is only compared here,
  // not used, since it may already be deleted.
  QTRY_VERIFY(app->navigator()->top() != nullptr && app->navigator()->top() != page);
  snap(window_.get(), QStringLiteral("start-dark"));
}

void LookTest::aboutPageFollowsTheTheme() {
  Theme::setDesktopProbe([] { return false; });
  MyApp* app = startApp();
  // Switched before the page is built, so the first checks cover a page created in the dark theme;
  // the later changeTheme(false) covers one that is already open.
  app->changeTheme(true);
  auto* page = new AboutApplicationPage;
  app->navigator()->push(page);
  QTRY_VERIFY(page->isVisible());

  auto* maker = page->findChild<QLabel*>(QStringLiteral("makerLogo"));
  auto* product = page->findChild<QLabel*>(QStringLiteral("productLogoLarge"));
  auto* version = page->findChild<QLabel*>(QStringLiteral("versionText"));
  QVERIFY(maker && product && version);
  QCOMPARE(qRound(maker->pixmap().width() / maker->pixmap().devicePixelRatio()), 400);
  // The accessible name is plain text, while the label's own text carries the bold markup.
  QCOMPARE(version->accessibleName(), QStringLiteral("Версия 3.14.15"));
  QVERIFY(version->text().contains(QStringLiteral("<b>Версия </b>3.14.15")));
  QCOMPARE(maker->pixmap().toImage(), logoPixmapForWidth(Logo::Maker, 400, true).toImage());
  snap(window_.get(), QStringLiteral("about-dark"));

  app->changeTheme(false);
  QCOMPARE(maker->pixmap().toImage(), logoPixmapForWidth(Logo::Maker, 400, false).toImage());
  QCOMPARE(product->pixmap().toImage(), logoPixmapForWidth(Logo::Product, 260, false).toImage());
  snap(window_.get(), QStringLiteral("about-light"));

  // A narrow window narrows the maker's logo rather than cutting it.
  window_->resize(400, 700);
  // Repeated until true, because the new size reaches the label and its logo through the event
  // loop.
  QTRY_VERIFY(maker->pixmap().width() / maker->pixmap().devicePixelRatio() < 400);
  QTRY_VERIFY(maker->pixmap().width() / maker->pixmap().devicePixelRatio() <= maker->width());
  // Centred in the page.
  QTRY_VERIFY(std::abs(maker->mapTo(page, maker->rect().center()).x() - page->width() / 2) <= 2);
  snap(window_.get(), QStringLiteral("about-narrow"));

  // The system's back action leaves it.
  QTest::keyClick(page, Qt::Key_Escape);
  QTRY_VERIFY(app->navigator()->top() != nullptr && app->navigator()->top() != page);
}

// The preferred size is 1100 by 720, cut to the available area but never below 400 by 600. The
// small laptop shows both limits: the width is cut to 1024, and the height of 568 is raised to 600
// although that is more than the screen offers. An empty rectangle sets no limit.
void LookTest::firstStartFitsTheScreen_data() {
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QSize>("expected");
  QTest::newRow("full HD") << QRect(0, 0, 1920, 1040) << QSize(1100, 720);
  QTest::newRow("small laptop") << QRect(0, 32, 1024, 568) << QSize(1024, 600);
  QTest::newRow("netbook") << QRect(0, 0, 1024, 700) << QSize(1024, 700);
  QTest::newRow("tiny") << QRect(0, 0, 320, 480) << QSize(400, 600);
  QTest::newRow("unknown") << QRect() << QSize(1100, 720);
}

void LookTest::firstStartFitsTheScreen() {
  QFETCH(QRect, available);
  QFETCH(QSize, expected);
  QCOMPARE(firstStartSize(available), expected);
}

void LookTest::geometryComesBackAfterARestart() {
  QSettings().remove(QLatin1String(kWindowGeometryKey));
  {
    // The inner scope destroys the first window before the second is made, as a restart would;
    // only the store carries the geometry over.
    QWidget first;
    restoreWindowGeometry(&first);
    // With the key removed above, restoring falls back to the size of a first start.
    QCOMPARE(first.size(), firstStartSize(first.screen()->availableGeometry()));
    first.show();
    QVERIFY(QTest::qWaitForWindowExposed(&first));
    first.setGeometry(40, 60, 700, 650);
    // The window system may apply a new geometry with a delay, and saving before that would store
    // the old one.
    QTRY_COMPARE(first.geometry(), QRect(40, 60, 700, 650));
    saveWindowGeometry(&first);
  }
  QWidget second;
  restoreWindowGeometry(&second);
  // The second window is never shown, so the size and position come straight from the restored
  // geometry.
  QCOMPARE(second.size(), QSize(700, 650));
  QCOMPARE(second.pos(), QPoint(40, 60));
}

}  // namespace kelvo::app::test

// Supplies main() with a QApplication. The .moc include below is needed because the Q_OBJECT
// classes are defined in a source file and not in a header.
QTEST_MAIN(kelvo::app::test::LookTest)
#include "look_test.moc"
