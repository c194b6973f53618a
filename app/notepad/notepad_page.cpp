/*
 * Shows the notepad as two levels of one list, the tables and then the records of the open table,
 * and edits the shared in-memory model. Nothing reaches the token until a save or a wipe; edits
 * only set the model's `changed` flag, and redraw() rebuilds the list, the warning and the buttons
 * from the model. User actions are coroutines started through run(), which lets one go at a time
 * by means of `busy_`. Since the page can be destroyed during any wait, the actions hold a
 * QPointer to it and test that before they touch members again.
 */
#include "notepad_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "about_page.h"
#include "app_bar.h"
#include "back_keys.h"
#include "card_utils.h"
#include "icons.h"
#include "message_dialog.h"
#include "notepad/floating_button.h"
#include "notepad/notepad_logic.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_rows.h"
#include "notepad/notepad_settings_page.h"
#include "notepad/notepad_table_dialog.h"
#include "notepad/notepad_template.h"
#include "page_head.h"
#include "page_texts.h"
#include "palette.h"
#include "password_dialog.h"
#include "progress_screen.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

using notepad::NotepadRecord;
using notepad::NotepadRecordMode;
using notepad::NotepadTable;
using notepad::TooLong;

// The property of a list row that marks a record row without a value to
// show (its text is the page's own, in the interface's language).
constexpr char kBlankRecordRow[] = "blankRecord";

// A function and not a constant, as are the texts below, so that each call translates into the
// language in use at that moment.
QString warningTitle() {
  return NotepadPage::tr("Предупреждение");
}
QString errorTitle() {
  return NotepadPage::tr("Ошибка");
}
QString messageTitle() {
  return NotepadPage::tr("Сообщение");
}
QString okText() {
  return NotepadPage::tr("ОК");
}
QString yesText() {
  return NotepadPage::tr("Да");
}
QString noText() {
  return NotepadPage::tr("Нет");
}
QString cancelText() {
  return NotepadPage::tr("Отмена");
}

// The model keeps UTF-8 bytes. Passing the size keeps text after a zero byte, which a conversion
// from a plain C string would cut off.
QString fromModel(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a list row of a record shows: the value of its first field.
QString recordRowText(const NotepadRecord& record) {
  // front() on an empty vector is undefined, so the fields are tested first. redraw() takes the
  // empty result as the sign of a blank row.
  if (record.fields.empty() || record.fields.front().value.empty()) {
    return {};
  }
  return fromModel(record.fields.front().value);
}

// Why the notepad cannot be written as it is, naming the table and record.
QString tooLongText(const notepad::Notepad& notepad, const TooLong& problem) {
  // A negative index means the level does not apply: table -1 is the whole notepad, table 2 with
  // record -1 is the third table, and table 2 with record 0 is that table's first record. The
  // tests must come before the casts, which would turn -1 into a huge index.
  if (problem.table < 0) {
    return NotepadPage::tr(
        "Блокнот слишком велик: его содержимое должно занимать не больше 65 535 байт. Удалите "
        "часть записей и сохраните снова.");
  }
  const NotepadTable& table = notepad.tables[static_cast<size_t>(problem.table)];
  const QString tableName = fromModel(table.name);
  if (problem.record < 0) {
    return NotepadPage::tr(
               "Таблица '%1' слишком велика для Блокнота: не больше 65 535 байт. Удалите часть её "
               "записей и сохраните снова.")
        .arg(tableName);
  }
  const NotepadRecord& record = table.records[static_cast<size_t>(problem.record)];
  // Both values go into one arg() call, so a "%2" typed by the user inside the record's value is
  // not taken for the place of the table name.
  return NotepadPage::tr(
             "Запись '%1' в таблице '%2' слишком велика для Блокнота: не больше 65 535 байт. "
             "Сократите её и сохраните снова.")
      .arg(recordRowText(record), tableName);
}

// The message of a failed save that the token's last error does not tell.
QString ownSaveMessage(int code) {
  // Other codes give an empty string, which sends saveStep() to the token's last error.
  if (code == kNoteTooLarge) {
    return NotepadPage::tr(
        "Блокнот не помещается в память носителя. Удалите часть записей и сохраните снова.");
  }
  return {};
}

// The token's last error, or what happened when it has none to tell.
QString errorOrNoAnswer(const QString& error) {
  return error.isEmpty() ? NotepadPage::tr("Носитель не ответил на запрос к Блокноту.") : error;
}

}  // namespace

// Builds the widgets once for both levels; later changes only refill or hide them. The model is
// shared with the caller, not copied.
NotepadPage::NotepadPage(std::shared_ptr<notepad::Notepad> notepad, QWidget* parent)
    : Page(parent), notepad_(std::move(notepad)) {
  const auto [layout, bar] = addPageHead(this, QStringLiteral("notepadPage"), tr("Блокнот"));
  bar_ = bar;
  connect(bar, &AppBar::backPressed, this, &NotepadPage::backRequested);
  // A light red that reads on the brand blue of the bar.
  changedBadge_ = bar->addTitleBadge(QLatin1String(icon::kWarning), QColor(0xFF, 0x52, 0x52),
                                     tr("Изменения не сохранены"), "changedBadge");
  saveAction_ = bar->addAction(QLatin1String(icon::kSave), tr("Сохранить"), "saveAction");
  connect(saveAction_, &QToolButton::clicked, this, [this] { run([this] { return saveStep(); }); });
  deleteAction_ =
      bar->addAction(QLatin1String(icon::kDelete), tr("Удалить таблицу"), "deleteTableAction");
  connect(deleteAction_, &QToolButton::clicked, this,
          [this] { run([this] { return deleteTable(); }); });
  QMenu* menu = bar->menu();
  // Entries start without text and are returned so that drawTexts() can name them in the current
  // language.
  const auto addEntry = [this, menu](const char* name, auto action) {
    QAction* entry = menu->addAction(QString());
    entry->setObjectName(QLatin1String(name));
    connect(entry, &QAction::triggered, this, action);
    return entry;
  };
  settingsEntry_ =
      addEntry("notepadSettingsAction", [this] { run([this] { return openSettings(); }); });
  clearEntry_ = addEntry("clearNotepadAction", [this] { run([this] { return clearStep(); }); });
  aboutEntry_ = addEntry("aboutAction", [this] { run([this] { return openAbout(); }); });
  leaveEntry_ = addEntry("leaveNotepadAction", [this] {
    // Closing is not a coroutine and does not go through run(), so the test for a running action
    // is made here.
    if (!busy_) {
      closePage();
    }
  });

  auto* body = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body);
  // The add button floats over `body` outside its layout, so the bottom margin has to keep room
  // for it.
  bodyLayout->setContentsMargins(16, 12, 16, kFloatingRoom - kFloatingMargin);
  bodyLayout->setSpacing(8);

  emptyText_ = new QLabel(body);
  emptyText_->setObjectName(QStringLiteral("notepadEmptyText"));
  emptyText_->setWordWrap(true);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setProperty("role", QStringLiteral("large"));
  emptyText_->setMargin(24);
  bodyLayout->addWidget(emptyText_, 1);

  listBox_ = new QWidget(body);
  auto* listLayout = new QVBoxLayout(listBox_);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(8);

  // A child of `listBox_`, so the warning is seen only while the list itself is shown.
  warning_ = new QWidget(listBox_);
  warning_->setObjectName(QStringLiteral("unsavedWarning"));
  warning_->setProperty("role", QStringLiteral("warningLine"));
  warning_->setAttribute(Qt::WA_StyledBackground, true);
  auto* warningRow = new QHBoxLayout(warning_);
  warningRow->setContentsMargins(12, 8, 8, 8);
  warningText_ = new QLabel(warning_);
  warningText_->setObjectName(QStringLiteral("unsavedWarningText"));
  warningText_->setWordWrap(true);
  warningRow->addWidget(warningText_, 1);
  saveNow_ = new QToolButton(warning_);
  saveNow_->setObjectName(QStringLiteral("saveNowButton"));
  saveNow_->setIcon(appIcon(QLatin1String(icon::kSave), palette::kAccentOrange));
  saveNow_->setIconSize(QSize(24, 24));
  saveNow_->setAutoRaise(true);
  connect(saveNow_, &QToolButton::clicked, this, [this] { run([this] { return saveStep(); }); });
  warningRow->addWidget(saveNow_);
  listLayout->addWidget(warning_);

  heading_ = new QLabel(listBox_);
  heading_->setObjectName(QStringLiteral("notepadListHeading"));
  heading_->setProperty("role", QStringLiteral("sectionLabel"));
  heading_->setWordWrap(true);
  listLayout->addWidget(heading_);

  list_ = new QListWidget(listBox_);
  list_->setObjectName(QStringLiteral("notepadList"));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(true);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setTextElideMode(Qt::ElideRight);
  connect(list_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { rowActivated(list_->row(item)); });
  for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The shortcut works only while the list has the focus. With no current row it passes -1,
    // which rowActivated() ignores.
    auto* enter = new QShortcut(QKeySequence(key), list_);
    enter->setContext(Qt::WidgetShortcut);
    connect(enter, &QShortcut::activated, this, [this] { rowActivated(list_->currentRow()); });
  }
  listLayout->addWidget(list_, 1);
  bodyLayout->addWidget(listBox_, 1);
  layout->addWidget(body, 1);

  addButton_ = new FloatingButton(QLatin1String(icon::kAdd), QString(), body);
  addButton_->setObjectName(QStringLiteral("addButton"));
  connect(addButton_, &QToolButton::clicked, this, [this] {
    // The level is read at the click, so one button serves both lists.
    if (showingTables_) {
      run([this] { return addTable(); });
    } else {
      run([this] { return addRecord(); });
    }
  });

  installBackKeys(this, &NotepadPage::backRequested);
  // The first fill has to come after all widgets exist, because redraw() and drawTexts() use them
  // without null tests.
  redraw();
  i18n::retranslated(this, [this] { drawTexts(); });
}

// Starts an action unless another is still waiting; the second one is dropped, not queued. A tap
// on "Сохранить" during a save therefore does nothing. An action that needs another one must await
// it directly, since run() would refuse it.
template <typename Action>
void NotepadPage::run(Action action) {
  if (busy_) {
    return;
  }
  // Set before the coroutine starts, so there is no moment in which a second action could slip in.
  busy_ = true;
  // The page may be gone when the action ends (it closed itself).
  [](QPointer<NotepadPage> self, Action act) -> QCoro::Task<void> {
    // The lambda takes the page and the action as parameters and captures nothing: parameters live
    // in the coroutine's frame, while captures would die with the temporary lambda at the first
    // wait.
    co_await act();
    if (self) {
      self->busy_ = false;
    }
  }(QPointer<NotepadPage>(this), std::move(action));
}

// Serves the arrow of the bar and the back keys alike; while an action runs, both are ignored.
void NotepadPage::backRequested() {
  run([this] { return returnStep(); });
}

// Rebuilds everything the model decides. Call it after each change of `tables`, `changed`,
// `showingTables_` or `openTable_`, as the rows must match the model's indexes.
void NotepadPage::redraw() {
  const auto& tables = notepad_->tables;
  // Falls back to the list of tables when the index points nowhere, for example index 0 after a
  // wipe. The code below and drawTexts() index `tables` without a test of their own and rely on
  // this.
  if (openTable_ < 0 || static_cast<size_t>(openTable_) >= tables.size()) {
    showingTables_ = true;
    openTable_ = 0;
  }
  const bool changed = notepad_->changed;
  changedBadge_->setVisible(changed);
  saveAction_->setVisible(!tables.empty());
  saveAction_->setIcon(
      appIcon(QLatin1String(icon::kSave), changed ? palette::kAccentOrange : QColor(Qt::white)));
  deleteAction_->setVisible(!showingTables_);

  // Empty means no tables at all, or an open table without records. The hint and the list are
  // never shown together.
  const bool empty = tables.empty() ||
                     (!showingTables_ && tables[static_cast<size_t>(openTable_)].records.empty());
  emptyText_->setVisible(empty);
  listBox_->setVisible(!empty);
  warning_->setVisible(changed);

  list_->clear();
  if (showingTables_) {
    for (const NotepadTable& table : tables) {
      list_->addItem(fromModel(table.name));
    }
  } else {
    const NotepadTable& table = tables[static_cast<size_t>(openTable_)];
    // One row for each record in the model's order, blank ones included, so a row number can serve
    // as the record's index in editRecord().
    for (const NotepadRecord& record : table.records) {
      const QString text = recordRowText(record);
      auto* item = new QListWidgetItem(list_);
      if (text.isEmpty()) {
        // A record without fields (or with an empty first value) still gets
        // a row that can be tapped and edited; drawTexts() gives its text.
        item->setData(Qt::UserRole, QLatin1String(kBlankRecordRow));
        item->setForeground(palette().color(QPalette::PlaceholderText));
        QFont italic = item->font();
        italic.setItalic(true);
        item->setFont(italic);
      } else {
        // A list row shows one line of the value.
        item->setText(text.section(QLatin1Char('\n'), 0, 0));
        item->setData(Qt::AccessibleTextRole, item->text());
      }
    }
  }
  // Must follow the filling of the list, because it writes the text of the rows marked as blank.
  drawTexts();
  if (scrollToEnd_) {
    scrollToEnd_ = false;
    // Deferred to the next turn of the event loop, when the new rows can be laid out and the end
    // of the list is known.
    QTimer::singleShot(0, list_, [list = QPointer<QListWidget>(list_)] {
      if (list) {
        list->scrollToBottom();
      }
    });
  }
}

// Sets texts only and leaves rows and visibility alone, so a change of language keeps the list's
// selection and scroll position. It runs at the end of each redraw() and on retranslation.
void NotepadPage::drawTexts() {
  const auto& tables = notepad_->tables;
  const QString title = tr("Блокнот");
  setPageTitle(this, bar_, title);
  changedBadge_->setToolTip(tr("Изменения не сохранены"));
  changedBadge_->setAccessibleName(changedBadge_->toolTip());
  saveAction_->setAccessibleName(tr("Сохранить"));
  saveAction_->setToolTip(notepad_->changed ? tr("Сохранить изменения") : tr("Сохранить"));
  deleteAction_->setToolTip(tr("Удалить таблицу"));
  deleteAction_->setAccessibleName(deleteAction_->toolTip());
  settingsEntry_->setText(tr("Настройки Блокнота"));
  clearEntry_->setText(tr("Удаление Блокнота"));
  aboutEntry_->setText(tr("О приложении"));
  leaveEntry_->setText(tr("Вернуться к шифрованию"));
  warningText_->setText(
      tr("Внимание! Не забудьте сохранить изменения перед окончанием работы с Блокнотом."));
  saveNow_->setToolTip(tr("Сохранить"));
  saveNow_->setAccessibleName(saveNow_->toolTip());
  addButton_->setToolTip(showingTables_ ? tr("Добавить таблицу") : tr("Добавить запись"));
  addButton_->setAccessibleName(addButton_->toolTip());

  // The cases match those that make redraw() show the label; otherwise the text stays empty and
  // the label is hidden.
  QString empty;
  if (tables.empty()) {
    empty =
        tr("Блокнот пока не содержит ни одной таблицы. Нажмите кнопку ниже для создания таблицы.");
  } else if (!showingTables_ && tables[static_cast<size_t>(openTable_)].records.empty()) {
    empty = tr("Таблица '%1' пока не содержит ни одной записи. Нажмите кнопку ниже для создания "
               "записи.")
                .arg(fromModel(tables[static_cast<size_t>(openTable_)].name));
  }
  emptyText_->setText(empty);

  if (showingTables_) {
    heading_->setText(tr("Список таблиц:"));
  } else {
    heading_->setText(tr("Список записей в таблице '%1':")
                          .arg(fromModel(tables[static_cast<size_t>(openTable_)].name)));
  }
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    // Only marked rows are page text. Names and values from the model are user data and are not
    // translated.
    if (item->data(Qt::UserRole).toString() == QLatin1String(kBlankRecordRow)) {
      item->setText(tr("(пустая запись)"));
      item->setData(Qt::AccessibleTextRole, item->text());
    }
  }
}

void NotepadPage::rowActivated(int row) {
  // Opening a table bypasses run(), so the busy test is made here; otherwise the open table could
  // change under a waiting action.
  if (busy_ || row < 0) {
    return;
  }
  if (showingTables_) {
    if (static_cast<size_t>(row) < notepad_->tables.size()) {
      showingTables_ = false;
      openTable_ = row;
      redraw();
    }
    return;
  }
  run([this, row] { return editRecord(row); });
}

// Goes back one level at a time: from records to the tables without a question, and from the
// tables out of the page, after the question about unsaved changes.
QCoro::Task<void> NotepadPage::returnStep() {
  const QPointer<NotepadPage> self(this);
  if (!showingTables_) {
    showingTables_ = true;
    openTable_ = 0;
    redraw();
    co_return;
  }
  if (notepad_->changed && !notepad_->tables.empty()) {
    const QString answer = co_await MessageDialog::show(
        this, warningTitle(), tr("Сохранить на носитель внесённые изменения?"), yesText(),
        noText());
    if (!self) {
      co_return;
    }
    if (answer == kResultOk) {
      // Awaited directly: `busy_` is already set by this action, so run() would drop the save.
      const bool saved = co_await saveStep();
      // A save that failed keeps the page, so the changes are not lost
      // behind the error; "Нет" on the next question leaves without them.
      if (!self || !saved) {
        co_return;
      }
    }
  }
  closePage();
}

// Checks the sizes, connects with verification, writes, then reports. True comes only after a
// successful write with the page still there; returnStep() closes the page on that answer alone.
QCoro::Task<bool> NotepadPage::saveStep() {
  const QPointer<NotepadPage> self(this);
  // An own reference keeps the model alive through the write, even if the page is destroyed
  // meanwhile.
  const std::shared_ptr<notepad::Notepad> notepad = notepad_;
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // Nothing the token would be asked to store that could not be read back.
  if (const std::optional<TooLong> problem = notepad->findTooLong()) {
    co_await MessageDialog::show(this, errorTitle(), tooLongText(*notepad, *problem), okText());
    co_return false;
  }
  // The policy decides whether the notepad password or the PIN is asked for, as it did at opening.
  const bool isNote = notepad->policy == notepad::NotepadPolicyMode::ModePolicyNote;
  const bool ready = co_await checkAndReconnectReader(this, true, true, isNote);
  if (!ready) {
    co_await wire->readerDisconnect();
    co_return false;
  }
  if (!self) {
    co_return false;
  }
  ProgressHandle progress = co_await showProgressScreen(this);
  const int code = co_await WriteNote(notepad, wire);
  co_await wire->readerDisconnect();
  progress.close();
  if (!self) {
    co_return false;
  }
  if (code != kNoteOk) {
    QString text = ownSaveMessage(code);
    // An empty text means the code has no message of the page's own, so the token is asked for its
    // error.
    if (text.isEmpty()) {
      text = errorOrNoAnswer(co_await wire->readerGetError());
      if (!self) {
        co_return false;
      }
    }
    co_await MessageDialog::show(this, errorTitle(), text, okText());
    co_return false;
  }
  // Cleared only after the write succeeded, so a failed save keeps the warning, and before
  // redraw(), which reads the flag for the badge and the icon.
  notepad->changed = false;
  redraw();
  co_await MessageDialog::show(this, messageTitle(), tr("Блокнот сохранён на носителе"), okText());
  co_return true;
}

// Wipes the notepad on the token at once, without a save, and then replaces the model.
// Confirmation and password come first; a refusal of either leaves both untouched.
QCoro::Task<void> NotepadPage::clearStep() {
  const QPointer<NotepadPage> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  const QString answer = co_await MessageDialog::show(
      this, warningTitle(),
      tr("Внимание! Все данные блокнота будут удалены!\r\nНажмите 'ОК' для подтверждения "
         "действия."),
      okText(), cancelText());
  if (!self || answer != kResultOk) {
    co_return;
  }
  const bool verified = co_await showPinValidate(this, PasMode::ModeClear, false);
  if (!self || !verified) {
    co_return;
  }
  ProgressHandle progress = co_await showProgressScreen(this);
  const qint64 cleared = co_await wire->readerClearNote();
  // On failure the model stays as it was, with its tables and unsaved changes.
  if (cleared != 0) {
    const QString text = co_await wire->readerGetError();
    co_await wire->readerDisconnect();
    progress.close();
    if (self) {
      co_await MessageDialog::show(this, errorTitle(), text, okText());
    }
    co_return;
  }
  // The area is empty now: the new notepad takes its layout from the
  // token's note information (readable without the PIN, which a reconnect
  // for the wipe password did not verify), else from the notepad it
  // replaces.
  auto fresh = std::make_shared<notepad::Notepad>();
  const QList<int> info = co_await wire->readerGetNoteInf();
  co_await wire->readerDisconnect();
  progress.close();
  if (!self) {
    co_return;
  }
  if (InitNote(*fresh, info) != kNoteOk) {
    fresh->header = notepad_->header;
    // The old header names a copy that the wipe has removed, so the borrowed one must not show it
    // as current.
    fresh->header.activeCopy = 0;
    fresh->copySize = notepad_->copySize;
    fresh->policy = notepad_->policy;
  }
  // InitNote() prepares the layout and the policy; the token's version is carried over from the
  // old model.
  fresh->cardVer = notepad_->cardVer;
  // The whole object is replaced rather than emptied, which is why editRecord() compares pointers
  // after its wait.
  notepad_ = fresh;
  showingTables_ = true;
  openTable_ = 0;
  redraw();
  co_await MessageDialog::show(this, messageTitle(), tr("Все данные из Блокнота удалены"),
                               okText());
}

QCoro::Task<void> NotepadPage::addTable() {
  const QPointer<NotepadPage> self(this);
  const QString name = co_await NotepadTableDialog::askName(this);
  // No name means no table: the model and its flag stay as they were.
  if (!self || name.isEmpty()) {
    co_return;
  }
  NotepadTable table;
  // toStdString() gives UTF-8, the encoding fromModel() expects.
  table.name = name.toStdString();
  notepad_->tables.push_back(std::move(table));
  notepad_->changed = true;
  redraw();
}

QCoro::Task<void> NotepadPage::deleteTable() {
  const QPointer<NotepadPage> self(this);
  if (showingTables_) {
    co_return;
  }
  const QString answer = co_await MessageDialog::show(this, warningTitle(), tr("Удалить таблицу?"),
                                                      yesText(), cancelText());
  if (!self || answer != kResultOk) {
    co_return;
  }
  auto& tables = notepad_->tables;
  if (static_cast<size_t>(openTable_) < tables.size()) {
    // Later tables move down by one. With A, B, C and index 1 erased, index 1 would now mean C, so
    // the page returns to the list of tables instead of staying on that index.
    tables.erase(tables.begin() + openTable_);
    notepad_->changed = true;
  }
  showingTables_ = true;
  openTable_ = 0;
  redraw();
}

// Adds to the open table a record filled in on its own page, starting from the default record. The
// model changes only once that page has answered, so leaving it without an answer needs no
// undoing.
QCoro::Task<void> NotepadPage::addRecord() {
  const QPointer<NotepadPage> self(this);
  const std::optional<NotepadRecord> blank = getDefaultRecord();
  Navigator* navigator = Navigator::of(this);
  if (!blank || navigator == nullptr || showingTables_) {
    co_return;
  }
  // Remembered before the wait, so the record goes to the table it was started for; the index is
  // checked against the tables again afterwards.
  const int table = openTable_;
  const QVariant result =
      co_await navigator->push(new NotepadRecordPage(*blank, NotepadRecordMode::ModeRecCreate));
  // A page closed without an answer gives a value that is no RecordAnswer, and nothing is added.
  if (!self || !result.canConvert<RecordAnswer>()) {
    co_return;
  }
  RecordAnswer answer = result.value<RecordAnswer>();
  auto& tables = notepad_->tables;
  if (answer.kind != RecordAnswer::Kind::Replace || answer.record.isEmpty() ||
      static_cast<size_t>(table) >= tables.size()) {
    co_return;
  }
  tables[static_cast<size_t>(table)].records.push_back(std::move(answer.record));
  notepad_->changed = true;
  // The new record is the last one, so the next redraw() scrolls down to it; the flag is used once
  // and cleared there.
  scrollToEnd_ = true;
  redraw();
}

// Opens one record for editing and applies the answer to the same place: delete, replace or
// nothing. `index` is the row number, which equals the record's position.
QCoro::Task<void> NotepadPage::editRecord(int index) {
  const QPointer<NotepadPage> self(this);
  Navigator* navigator = Navigator::of(this);
  const size_t table = static_cast<size_t>(openTable_);
  if (navigator == nullptr || showingTables_ || table >= notepad_->tables.size() || index < 0 ||
      static_cast<size_t>(index) >= notepad_->tables[table].records.size()) {
    co_return;
  }
  const std::shared_ptr<notepad::Notepad> notepad = notepad_;
  const QVariant result = co_await navigator->push(new NotepadRecordPage(
      notepad->tables[table].records[static_cast<size_t>(index)], NotepadRecordMode::ModeRecEdit));
  // The notepad may have been replaced meanwhile (it cannot while the record
  // page is on top, but the indexes are checked again all the same).
  if (!self || notepad != notepad_ || !result.canConvert<RecordAnswer>() ||
      table >= notepad->tables.size() ||
      static_cast<size_t>(index) >= notepad->tables[table].records.size()) {
    co_return;
  }
  RecordAnswer answer = result.value<RecordAnswer>();
  // The reference is taken only after the wait; one held across it could dangle if the vector had
  // changed.
  auto& records = notepad->tables[table].records;
  if (answer.kind == RecordAnswer::Kind::Delete) {
    records.erase(records.begin() + index);
    notepad->changed = true;
  } else if (answer.kind == RecordAnswer::Kind::Replace && !answer.record.isEmpty()) {
    // Only this position changes, so the record keeps its place in the list. A replacement with an
    // empty record falls through to the last branch and leaves the model and its flag alone.
    records[static_cast<size_t>(index)] = std::move(answer.record);
    notepad->changed = true;
  } else {
    co_return;
  }
  redraw();
}

QCoro::Task<void> NotepadPage::openSettings() {
  if (Navigator* navigator = Navigator::of(this)) {
    // The settings page gets the shared model itself, so both pages work on one object.
    co_await navigator->push(new NotepadSettingsPage(notepad_));
  }
}

QCoro::Task<void> NotepadPage::openAbout() {
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new AboutApplicationPage);
  }
}

}  // namespace kelvo::app
