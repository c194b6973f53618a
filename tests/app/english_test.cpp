// The interface in English: the window made as kelvo_cipher makes it, with
// English installed, taken through the screenshot tour's walk (every screen
// and every dialog the tour visits); at each stop every text the
// application shows is read, and none may hold a Cyrillic letter. The
// user's own data (what the walk types, the names of the files on disk)
// and the language option "Русский" aside.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileSystemModel>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <utility>

#include "app_driver.h"
#include "app_harness.h"
#include "host_setup.h"
#include "main_window.h"
#include "test_secrets.h"
#include "tour/tour_walk.h"
#include "ui_language.h"

namespace kelvo::app::test {
namespace {

constexpr int kPort = 36710;

// The one text the English interface shows in Russian: the language
// option that names Russian in its own language.
const QString kRussianOption = QStringLiteral("Русский");

bool hasCyrillic(const QString& text) {
  for (const QChar c : text) {
    if (c.script() == QChar::Script_Cyrillic) {
      return true;
    }
  }
  return false;
}

// One text as shown: where (the named widgets down to it and its class),
// what of it (its text, tool tip, a tab's text, ...), and the text.
struct Shown {
  QString where;
  QString kind;
  QString text;
};

// Reads every text the application shows now: each visible window and
// dialog with its visible widgets (texts, window titles, placeholders, tool
// tips, status tips, accessible names and descriptions), the actions and
// menus of those widgets, the tabs of tab bars, the items of combo boxes and
// item views. A line edit's text is read only when it shows what is typed
// (not in a password field).
class ShownTexts {
 public:
  // Everything shown now.
  QList<Shown> read() {
    shown_.clear();
    seenActions_.clear();
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
      if (!top->isVisible()) {
        continue;
      }
      readWidget(top);
      const auto children = top->findChildren<QWidget*>();
      for (QWidget* child : children) {
        if (child->isVisible() && !child->isWindow()) {
          readWidget(child);
        }
      }
    }
    return shown_;
  }

 private:
  void add(const QString& where, const QString& kind, const QString& text) {
    if (!text.trimmed().isEmpty()) {
      shown_.append({where, kind, text});
    }
  }

  // The named objects from the top down to `object` (a dialog under the
  // window it belongs to), then its class.
  static QString whereIs(const QObject* object) {
    QStringList names;
    for (const QObject* at = object; at != nullptr; at = at->parent()) {
      if (!at->objectName().isEmpty()) {
        names.prepend(at->objectName());
      }
    }
    return QStringLiteral("%1 (%2)").arg(names.join(u'/'),
                                         QLatin1String(object->metaObject()->className()));
  }

  void readProperty(const QWidget* widget, const QString& where, const char* name,
                    const QString& kind) {
    const int index = widget->metaObject()->indexOfProperty(name);
    if (index < 0) {
      return;
    }
    const QVariant value = widget->metaObject()->property(index).read(widget);
    if (value.metaType() == QMetaType::fromType<QString>()) {
      add(where, kind, value.toString());
    }
  }

  void readWidget(QWidget* widget) {
    const QString where = whereIs(widget);
    if (widget->isWindow()) {
      add(where, QStringLiteral("window title"), widget->windowTitle());
    }
    const auto* line = qobject_cast<const QLineEdit*>(widget);
    if (line == nullptr || line->echoMode() == QLineEdit::Normal) {
      readProperty(widget, where, "text", QStringLiteral("text"));
      readProperty(widget, where, "plainText", QStringLiteral("text"));
    }
    readProperty(widget, where, "title", QStringLiteral("title"));
    readProperty(widget, where, "placeholderText", QStringLiteral("placeholder"));
    readProperty(widget, where, "prefix", QStringLiteral("prefix"));
    readProperty(widget, where, "suffix", QStringLiteral("suffix"));
    readProperty(widget, where, "specialValueText", QStringLiteral("special value"));
    add(where, QStringLiteral("tool tip"), widget->toolTip());
    add(where, QStringLiteral("status tip"), widget->statusTip());
    add(where, QStringLiteral("what's this"), widget->whatsThis());
    add(where, QStringLiteral("accessible name"), widget->accessibleName());
    add(where, QStringLiteral("accessible description"), widget->accessibleDescription());

    if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
      for (int i = 0; i < tabs->count(); ++i) {
        const QString tab = QStringLiteral("tab %1").arg(i);
        add(where, tab, tabs->tabText(i));
        add(where, tab + QStringLiteral(" tool tip"), tabs->tabToolTip(i));
        add(where, tab + QStringLiteral(" accessible name"), tabs->accessibleTabName(i));
      }
    }
    if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
      for (int i = 0; i < combo->count(); ++i) {
        const QString item = QStringLiteral("item %1").arg(i);
        add(where, item, combo->itemText(i));
        add(where, item + QStringLiteral(" tool tip"),
            combo->itemData(i, Qt::ToolTipRole).toString());
      }
    }
    // A header's sections are read with its view's model.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        view != nullptr && qobject_cast<const QHeaderView*>(view) == nullptr) {
      readItems(view, where);
    }
    // The actions: the widget's own (a menu bar's, a tool button's) and
    // those it owns (an app bar's menu entries), and its menus.
    for (QAction* action : widget->actions()) {
      readAction(action);
    }
    for (QAction* action : widget->findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
      readAction(action);
    }
    for (QMenu* menu : widget->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
      readMenu(menu);
    }
    if (const auto* tool = qobject_cast<const QToolButton*>(widget); tool && tool->menu()) {
      readMenu(tool->menu());
    }
    if (const auto* push = qobject_cast<const QPushButton*>(widget); push && push->menu()) {
      readMenu(push->menu());
    }
  }

  void readMenu(QMenu* menu) {
    add(whereIs(menu), QStringLiteral("menu title"), menu->title());
    for (QAction* action : menu->actions()) {
      readAction(action);
    }
  }

  void readAction(QAction* action) {
    if (seenActions_.contains(action) || !action->isVisible() || action->isSeparator()) {
      return;
    }
    seenActions_.insert(action);
    const QString where = whereIs(action);
    const QString text = action->text();
    add(where, QStringLiteral("action"), text);
    QString plain = text;
    plain.remove(u'&');
    if (action->toolTip() != plain) {
      add(where, QStringLiteral("action tool tip"), action->toolTip());
    }
    if (action->iconText() != plain) {
      add(where, QStringLiteral("action icon text"), action->iconText());
    }
    add(where, QStringLiteral("action status tip"), action->statusTip());
    add(where, QStringLiteral("action what's this"), action->whatsThis());
    if (action->menu() != nullptr) {
      readMenu(action->menu());
    }
  }

  // The items of a view's model from its root down (at most kMaxItems),
  // with the headers. The names in a file system model (the file dialog's
  // lists) are the user's file and folder names: only its other columns
  // (type, size, date) and headers are the interface's.
  void readItems(const QAbstractItemView* view, const QString& where) {
    const QAbstractItemModel* model = view->model();
    if (model == nullptr) {
      return;
    }
    const QAbstractItemModel* source = model;
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(source)) {
      source = proxy->sourceModel();
    }
    const bool files = qobject_cast<const QFileSystemModel*>(source) != nullptr;
    for (int column = 0; column < model->columnCount(view->rootIndex()); ++column) {
      add(where, QStringLiteral("header %1").arg(column),
          model->headerData(column, Qt::Horizontal).toString());
    }
    int budget = kMaxItems;
    readItemsUnder(model, view->rootIndex(), where, files, budget);
  }

  void readItemsUnder(const QAbstractItemModel* model, const QModelIndex& parent,
                      const QString& where, bool files, int& budget) {
    for (int row = 0; row < model->rowCount(parent) && budget > 0; ++row) {
      for (int column = 0; column < model->columnCount(parent) && budget > 0; ++column) {
        --budget;
        const QModelIndex index = model->index(row, column, parent);
        const QString item = QStringLiteral("item %1,%2").arg(row).arg(column);
        if (!(files && column == 0)) {
          add(where, item, index.data(Qt::DisplayRole).toString());
          add(where, item + QStringLiteral(" tool tip"), index.data(Qt::ToolTipRole).toString());
          add(where, item + QStringLiteral(" accessible text"),
              index.data(Qt::AccessibleTextRole).toString());
        }
        // A file system model is not descended into: the dialog lists one
        // folder at a time.
        if (column == 0 && !files && model->hasChildren(index)) {
          readItemsUnder(model, index, where, files, budget);
        }
      }
    }
  }

  static constexpr int kMaxItems = 5000;
  QList<Shown> shown_;
  QSet<const QAction*> seenActions_;
};

// Whether `shown` is Russian the English interface must not show: a text
// with a Cyrillic letter outside the user's data `userData`, other than the
// language option "Русский".
bool isRussian(const QString& shown, const QStringList& userData) {
  if (shown == kRussianOption) {
    return false;
  }
  QString rest = shown;
  for (const QString& data : userData) {
    rest.remove(data);
  }
  return hasCyrillic(rest);
}

// The Russian texts among `shown` at each stop, each reported once (at its
// first stop, with the number of stops it was seen at).
class RussianTexts {
 public:
  explicit RussianTexts(QStringList userData) : userData_(std::move(userData)) {}

  void add(const QString& stop, const QList<Shown>& shown) {
    for (const Shown& text : shown) {
      if (!isRussian(text.text, userData_)) {
        continue;
      }
      const QString key = text.where + u'\n' + text.kind + u'\n' + text.text;
      if (auto found = seen_.find(key); found != seen_.end()) {
        ++found.value();
        continue;
      }
      seen_.insert(key, 1);
      order_.append({stop, text});
    }
  }

  bool isEmpty() const { return order_.isEmpty(); }
  qsizetype size() const { return order_.size(); }

  // One line per text: the stop, where, what, the text.
  QStringList lines() const {
    QStringList lines;
    for (const auto& [stop, text] : order_) {
      const QString key = text.where + u'\n' + text.kind + u'\n' + text.text;
      const int stops = seen_.value(key);
      QString shown = text.text;
      shown.replace(u'\n', QStringLiteral("\\n"));
      lines << QStringLiteral("  [%1%2] %3 %4: \"%5\"")
                   .arg(stop,
                        stops > 1 ? QStringLiteral(" +%1").arg(stops - 1) : QString(),
                        text.where, text.kind, shown);
    }
    return lines;
  }

 private:
  QStringList userData_;
  QHash<QString, int> seen_;
  QList<std::pair<QString, Shown>> order_;
};

// The stops the walk makes at the screens (tour_walk.h): each must come.
const QStringList kScreens = {
    QStringLiteral("start"),
    QStringLiteral("pin"),
    QStringLiteral("main-light"),
    QStringLiteral("encrypted"),
    QStringLiteral("main-dark"),
    QStringLiteral("settings"),
    QStringLiteral("about"),
    QStringLiteral("passwords"),
    QStringLiteral("file"),
    QStringLiteral("file-progress"),
    QStringLiteral("file-progress-dark"),
    QStringLiteral("notepad-empty"),
    QStringLiteral("notepad-record"),
    QStringLiteral("notepad-records"),
    QStringLiteral("notepad-settings"),
    QStringLiteral("notepad-template"),
    QStringLiteral("notepad-tables-dark"),
    QStringLiteral("notepad-record-dark"),
    QStringLiteral("groups"),
    QStringLiteral("group-invite"),
    QStringLiteral("device"),
    QStringLiteral("dubl"),
    QStringLiteral("backup"),
    QStringLiteral("backup-dialog"),
    QStringLiteral("device-dark"),
    QStringLiteral("wide-main-light"),
    QStringLiteral("wide-main-dark"),
    QStringLiteral("wide-file"),
    QStringLiteral("wide-notepad"),
    QStringLiteral("wide-groups"),
    QStringLiteral("wide-device"),
    QStringLiteral("wide-device-dark"),
    QStringLiteral("wide-settings-dark"),
};

}  // namespace

class EnglishTest : public QObject {
  Q_OBJECT
 private slots:
  void readsEveryKindOfTextAndSparesOnlyTheExemptions();
  void findsTheEnglishOfATextInEveryContext();
  void everyScreenAndDialogOfTheTourIsInEnglish();
};

// The reading and the exemptions on a window of their own: one Russian text
// in each kind of place is found where it is, and nothing else is.
void EnglishTest::readsEveryKindOfTextAndSparesOnlyTheExemptions() {
  const QString file = QStringLiteral("Отчёт за квартал.pdf");
  QWidget window;
  window.setObjectName(QStringLiteral("fixture"));
  window.setWindowTitle(QStringLiteral("Окно"));
  auto* layout = new QVBoxLayout(&window);
  auto* label = new QLabel(QStringLiteral("Надпись"), &window);
  label->setObjectName(QStringLiteral("label"));
  layout->addWidget(label);
  auto* button = new QPushButton(QStringLiteral("Open"), &window);
  button->setObjectName(QStringLiteral("button"));
  button->setToolTip(QStringLiteral("Подсказка"));
  button->setAccessibleName(QStringLiteral("Имя для чтеца"));
  layout->addWidget(button);
  auto* typed = new QLineEdit(&window);
  typed->setObjectName(QStringLiteral("typed"));
  typed->setPlaceholderText(QStringLiteral("Введите текст"));
  layout->addWidget(typed);
  // What a password field holds is not shown.
  auto* secret = new QLineEdit(QStringLiteral("тайна"), &window);
  secret->setObjectName(QStringLiteral("secret"));
  secret->setEchoMode(QLineEdit::Password);
  layout->addWidget(secret);
  auto* tabs = new QTabBar(&window);
  tabs->setObjectName(QStringLiteral("tabs"));
  tabs->addTab(QStringLiteral("Mine"));
  tabs->addTab(QStringLiteral("Вкладка"));
  layout->addWidget(tabs);
  auto* languages = new QComboBox(&window);
  languages->setObjectName(QStringLiteral("languages"));
  languages->addItems({QStringLiteral("English"), kRussianOption, QStringLiteral("Немецкий")});
  layout->addWidget(languages);
  auto* list = new QListWidget(&window);
  list->setObjectName(QStringLiteral("list"));
  list->addItem(QStringLiteral("Строка"));
  list->addItem(file);
  list->addItem(QStringLiteral("File «%1» encrypted").arg(file));
  list->addItem(QStringLiteral("Файл «%1» зашифрован").arg(file));
  layout->addWidget(list);
  auto* tool = new QToolButton(&window);
  tool->setObjectName(QStringLiteral("tool"));
  tool->setText(QStringLiteral("Menu"));
  auto* menu = new QMenu(&window);
  auto* entry = menu->addAction(QStringLiteral("Пункт меню"));
  entry->setObjectName(QStringLiteral("entry"));
  tool->setMenu(menu);
  layout->addWidget(tool);
  auto* owned = new QAction(QStringLiteral("Действие"), &window);
  owned->setObjectName(QStringLiteral("owned"));
  // Not shown: a hidden label.
  auto* hidden = new QLabel(QStringLiteral("Скрыто"), &window);
  hidden->setObjectName(QStringLiteral("hidden"));
  layout->addWidget(hidden);
  hidden->hide();
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QDialog dialog(&window);
  dialog.setObjectName(QStringLiteral("dialog"));
  dialog.setWindowTitle(QStringLiteral("Диалог"));
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));

  const QList<Shown> shown = ShownTexts().read();
  QStringList found;
  for (const Shown& text : shown) {
    if (isRussian(text.text, {file})) {
      found << QStringLiteral("%1 %2: %3").arg(text.where, text.kind, text.text);
    }
  }
  found.sort();
  QStringList expected = {
      QStringLiteral("fixture/dialog (QDialog) window title: Диалог"),
      QStringLiteral("fixture (QWidget) window title: Окно"),
      QStringLiteral("fixture/button (QPushButton) accessible name: Имя для чтеца"),
      QStringLiteral("fixture/button (QPushButton) tool tip: Подсказка"),
      QStringLiteral("fixture/entry (QAction) action: Пункт меню"),
      QStringLiteral("fixture/label (QLabel) text: Надпись"),
      QStringLiteral("fixture/languages (QComboBox) item 2: Немецкий"),
      QStringLiteral("fixture/list (QListWidget) item 0,0: Строка"),
      QStringLiteral("fixture/list (QListWidget) item 3,0: Файл «Отчёт за квартал.pdf» зашифрован"),
      QStringLiteral("fixture/owned (QAction) action: Действие"),
      QStringLiteral("fixture/tabs (QTabBar) tab 1: Вкладка"),
      QStringLiteral("fixture/typed (QLineEdit) placeholder: Введите текст"),
  };
  expected.sort();
  QCOMPARE(found, expected);
}

// The walk tells a message's kind by its title in either language: the
// English comes from every context of every translation file, plural forms
// included; empty translations and other files give none.
void EnglishTest::findsTheEnglishOfATextInEveryContext() {
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const auto write = [&](const QString& name, const QByteArray& content) {
    QFile file(folder.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
  };
  QVERIFY(write(QStringLiteral("app_en.ts"), R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>kelvo::app::MainForm</name>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Файл &quot;%1&quot; &amp; папка</source>
        <translation>File &quot;%1&quot; &amp; folder</translation>
    </message>
    <message>
        <source>Не удалось подключиться. <byte value="xd"/>
Нажмите &apos;Старт&apos;</source>
        <translation>Could not connect. <byte value="xd"/>
Press &apos;Start&apos;</translation>
    </message>
    <message>
        <source>Пусто</source>
        <translation></translation>
    </message>
</context>
<context>
    <name>kelvo::app::NotepadPage</name>
    <message>
        <source>Ошибка</source>
        <comment>a failed save</comment>
        <translation>Save failed</translation>
    </message>
    <message numerus="yes">
        <source>%n файлов</source>
        <translation>
            <numerusform>%n file</numerusform>
            <numerusform>%n files</numerusform>
        </translation>
    </message>
</context>
</TS>
)"));
  QVERIFY(write(QStringLiteral("notes.ts"), R"(<?xml version="1.0" encoding="utf-8"?>
<TS version="2.1"><context><name>X</name><message><source>Ошибка</source>
<translation>Other</translation></message></context></TS>
)"));

  QVERIFY(write(QStringLiteral("broken_en.ts"), R"(<?xml version="1.0" encoding="utf-8"?>
<TS version="2.1"><context><name>X</name><message><source>Сбой</source>
<translation>Broken</translation></context></TS>
)"));

  QStringList faults;
  const QMultiHash<QString, QString> english = tour::readTranslations(folder.path(), &faults);
  QCOMPARE(faults.size(), 1);
  QVERIFY2(faults.first().startsWith(QStringLiteral("broken_en.ts, line 3: ")),
           qPrintable(faults.first()));
  QStringList errors = english.values(QStringLiteral("Ошибка"));
  errors.sort();
  QCOMPARE(errors, QStringList({QStringLiteral("Error"), QStringLiteral("Save failed")}));
  QCOMPARE(english.values(QStringLiteral("Файл \"%1\" & папка")),
           QStringList{QStringLiteral("File \"%1\" & folder")});
  QStringList files = english.values(QStringLiteral("%n файлов"));
  files.sort();
  QCOMPARE(files, QStringList({QStringLiteral("%n file"), QStringLiteral("%n files")}));
  QCOMPARE(english.values(QStringLiteral("Не удалось подключиться. \r\nНажмите 'Старт'")),
           QStringList{QStringLiteral("Could not connect. \r\nPress 'Start'")});
  QVERIFY(!english.contains(QStringLiteral("Пусто")));
  // What the broken file held before its fault.
  QCOMPARE(english.values(QStringLiteral("Сбой")), QStringList{QStringLiteral("Broken")});
  QCOMPARE(english.size(), 7);
}

void EnglishTest::everyScreenAndDialogOfTheTourIsInEnglish() {
  AppHarness harness("english", kPort);
  QVERIFY(harness.pcsc().started());
  QVERIFY(!harness.addToken("a", "--serial 4B454C564F0001 --protocol t1", 0).empty());
  // The start-up steps of kelvo_cipher, then English.
  host::setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  QStringList faults;
  // The walk tells a message's kind by the English of these files.
  QStringList unreadable;
  tour::readTranslations(tour::translationFolder(), &unreadable);
  for (const QString& error : std::as_const(unreadable)) {
    faults << QStringLiteral("translation file %1").arg(error);
  }
  if (!i18n::install(i18n::Language::English)) {
    faults << QStringLiteral("the English translations did not load");
  }

  const tour::TourData data = tour::russianData();
  RussianTexts russian(data.all());
  QStringList stops;
  QStringList empty;
  QString walkFailure;
  {
    const host::HostChannels channels;
    host::MainWindow window(nullptr, QSize(480, 800));
    // Again once the window is made, should it apply the stored choice.
    i18n::install(i18n::Language::English);
    window.move(0, 0);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tour::TourWalk walk(window, data,
                        {QString::fromLatin1(kelvo::test::secrets::kPin),
                         QString::fromLatin1(kelvo::test::secrets::kPuk),
                         QString::fromLatin1(kelvo::test::secrets::kPhrase)},
                        [&](const QString& stop) {
                          // What a screen sets as it opens (a notice, the
                          // texts of a new state) first.
                          tour::settle(150);
                          stops << stop;
                          if (i18n::current() != i18n::Language::English) {
                            faults << QStringLiteral("the language was not English at \"%1\"")
                                          .arg(stop);
                          }
                          const QList<Shown> shown = ShownTexts().read();
                          if (shown.isEmpty()) {
                            empty << stop;
                          }
                          russian.add(stop, shown);
                        });
    try {
      tour::activate(&window);
      walk.run();
    } catch (const tour::StepFailed& failure) {
      walkFailure = QStringLiteral("%1: %2").arg(QLatin1String(walk.step()),
                                                 QString::fromStdString(failure.what()));
    }
    // Dialogs still open go with the window; pending replies first.
    tour::settle(200);
  }
  i18n::install(i18n::Language::Russian);

  if (!walkFailure.isEmpty()) {
    faults << QStringLiteral("the walk stopped at %1").arg(walkFailure);
  }
  for (const QString& screen : kScreens) {
    if (!stops.contains(screen)) {
      faults << QStringLiteral("the walk did not reach \"%1\"").arg(screen);
    }
  }
  if (!empty.isEmpty()) {
    faults << QStringLiteral("no text read at: %1").arg(empty.join(u", "));
  }
  if (!russian.isEmpty()) {
    // The list on the standard output, one line each (a failure message
    // is cut short).
    std::printf("%lld texts in Russian ([stop +other stops] where what: \"text\"):\n",
                static_cast<long long>(russian.size()));
    for (const QString& line : russian.lines()) {
      std::printf("%s\n", qPrintable(line));
    }
    std::fflush(stdout);
    faults << QStringLiteral("%1 texts in Russian, listed above").arg(russian.size());
  }
  qInfo("walked %lld stops", static_cast<long long>(stops.size()));
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

}  // namespace kelvo::app::test

QTEST_MAIN(kelvo::app::test::EnglishTest)
#include "english_test.moc"
