/*
 * Shows one record as rows of values, lets the user edit them, and hands the outcome to the page's
 * opener as a RecordAnswer. edit_ is the page's own copy of the record, and rows_ runs parallel to
 * its fields by index. Typed text lives in the boxes until takeValues copies it into edit_, which
 * confirm and removeField do before they check or reorder fields. Cancel, back, confirm and delete
 * end in answer, which empties the secret boxes and closes the page once. busy_ holds off other
 * steps while a dialog is open, and editing_ decides whether values can be changed.
 */
#include "notepad_record_page.h"

#include <QDesktopServices>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_bar.h"
#include "back_keys.h"
#include "card_utils.h"
#include "dialog_await.h"
#include "icons.h"
#include "message_dialog.h"
#include "notepad/floating_button.h"
#include "notepad/notepad_field_dialog.h"
#include "notepad/notepad_ok_cancel.h"
#include "page_head.h"
#include "page_texts.h"
#include "palette.h"
#include "secret_clipboard.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app {

using notepad::NotepadColumnType;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;
using notepad::NotepadRecordMode;

namespace {

QString warningTitle() {
  return NotepadRecordPage::tr("Предупреждение");
}
QString yesText() {
  return NotepadRecordPage::tr("Да");
}
QString cancelText() {
  return NotepadRecordPage::tr("Отмена");
}
QString okText() {
  return NotepadRecordPage::tr("ОК");
}

// Sets a button's tool tip and accessible name.
void setTip(QToolButton* button, const QString& text) {
  // Some buttons do not exist: the first row has no delete button, and a text field has neither a
  // show nor a link button.
  if (button != nullptr) {
    button->setToolTip(text);
    button->setAccessibleName(text);
  }
}

// Overwrites a text that held a secret and empties it.
void wipeString(std::string& text) {
  // Writing through a volatile pointer keeps the compiler from dropping the zeros as useless
  // writes just before the text is emptied.
  volatile char* data = text.data();
  for (size_t i = 0; i < text.size(); ++i) {
    data[i] = 0;
  }
  text.clear();
}

// A copy of a box's text in storage of its own, so that it can be
// overwritten after use.
QString ownCopy(const QString& text) {
  // A plain QString copy shares its buffer, and writing to a shared string first detaches it, so
  // the zeros would land in a new buffer and leave the old one as it was. Building from pointer
  // and length copies the characters at once.
  return QString(text.constData(), text.size());
}

// An empty place as wide as a row button, keeping the columns aligned.
QWidget* placeholder(QWidget* parent) {
  auto* room = new QWidget(parent);
  room->setFixedSize(kRowButtonSize, kRowButtonSize);
  return room;
}

// A multi-line value box as high as its lines, so that the page's scroll
// area, not the box, scrolls a long value.
class GrowingTextEdit : public QPlainTextEdit {
 public:
  // The height comes from fit alone, hence the fixed vertical policy and no scroll bars. Tab moves
  // on to the next widget instead of being typed into the value.
  explicit GrowingTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, [this] { fit(); });
  }

  QSize sizeHint() const override { return {QPlainTextEdit::sizeHint().width(), fitted_}; }
  QSize minimumSizeHint() const override { return {80, fitted_}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // The base class goes first so that the viewport already has its new width when fit wraps the
    // lines.
    QPlainTextEdit::resizeEvent(event);
    fit();
  }
  bool event(QEvent* event) override {
    const bool result = QPlainTextEdit::event(event);
    // These events can change the font or the frame, and with them the height needed, without any
    // change to the text.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::Polish || event->type() == QEvent::Show) {
      fit();
    }
    return result;
  }

 private:
  int fitted_ = 0;

  // The height that shows every line: the document's lines laid out at the
  // viewport's width, plus the document margins and the frame.
  void fit() {
    const qreal margin = document()->documentMargin();
    // The margin applies on both sides: a viewport of 200 with a margin of 4 leaves 192 for text.
    // Before the first layout the result could be zero or negative, so it is held at 1 or more.
    const qreal width = std::max<qreal>(1.0, viewport()->width() - 2 * margin);
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(wordWrapMode());
    qreal height = 0;
    // QPlainTextEdit's own document layout measures height in lines, not pixels, so each block is
    // laid out again here and its line heights are added up.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
      QTextLayout layout(block.text(), document()->defaultFont());
      layout.setTextOption(option);
      layout.setCacheEnabled(false);
      layout.beginLayout();
      int lines = 0;
      for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // As the box lays its lines out.
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        height += line.height();
        ++lines;
      }
      layout.endLayout();
      // A block that yields no line still takes up one line in the box.
      if (lines == 0) {
        height += QFontMetricsF(document()->defaultFont()).height();
      }
    }
    // Chrome is what the box has around its viewport, counted as at least 2. With a text height of
    // 40, a margin of 4 and a chrome of 2, the box becomes 48 + 1 + 2 = 51 pixels high.
    const int chrome = QPlainTextEdit::height() - viewport()->height();
    // The box counts its last line as shown only with a pixel to spare.
    const int wanted = static_cast<int>(std::ceil(height + 2 * margin)) + 1 + std::max(chrome, 2);
    // setFixedHeight causes another resize event, which calls fit again. Storing the new height
    // first and acting only on a difference ends that loop.
    if (wanted != fitted_) {
      fitted_ = wanted;
      setFixedHeight(wanted);
      updateGeometry();
    }
  }
};

}  // namespace

NotepadRecordPage::NotepadRecordPage(NotepadRecord record, NotepadRecordMode mode, QWidget* parent)
    : Page(parent), edit_(std::move(record)), mode_(mode) {
  const auto [layout, bar] = addPageHead(this, QStringLiteral("notepadRecordPage"), tr("Запись"));
  connect(bar, &AppBar::backPressed, this, [this] { back(); });
  // Only an existing record can be switched to editing or deleted. In other modes the two buttons
  // are not made, so later code tests them for null.
  if (mode_ == NotepadRecordMode::ModeRecEdit) {
    editButton_ =
        bar->addAction(QLatin1String(icon::kEdit), tr("Редактировать"), "editRecordButton");
    editButton_->setCheckable(true);
    connect(editButton_, &QToolButton::clicked, this, [this] {
      // Once on, editing stays on.
      editButton_->setChecked(true);
      if (!editing_) {
        setEditing(true);
        focusValue(0);
      }
    });
    deleteButton_ =
        bar->addAction(QLatin1String(icon::kDelete), tr("Удалить запись"), "deleteRecordButton");
    connect(deleteButton_, &QToolButton::clicked, this, [this] { deleteRecord(); });
  }

  rowList_ =
      RowList(this, QStringLiteral("recordScroll"), QStringLiteral("recordFields"), 12, 12, 14);
  layout->addWidget(rowList_.scroll(), 1);

  const OkCancel buttons = addOkCancel(this, layout, QStringLiteral("recordCancelButton"),
                                       QStringLiteral("recordOkButton"));
  connect(buttons.cancel, &QPushButton::clicked, this, [this] {
    // Cancel gives a default answer without asking about changes, unlike the back arrow, and is
    // ignored while a dialog is open.
    if (!busy_) {
      answer({});
    }
  });
  connect(buttons.ok, &QPushButton::clicked, this, [this] { confirm(); });

  addButton_ =
      new FloatingButton(QLatin1String(icon::kAdd), tr("Добавить поле"), rowList_.scroll());
  addButton_->setObjectName(QStringLiteral("addFieldButton"));
  connect(addButton_, &QToolButton::clicked, this, [this] { addField(); });

  i18n::retranslated(this, [this, bar = bar] {
    setPageTitle(this, bar, tr("Запись"));
    setTip(editButton_, tr("Редактировать"));
    setTip(deleteButton_, tr("Удалить запись"));
    setTip(addButton_, tr("Добавить поле"));
  });

  // setEditing walks the rows and shows or hides addButton_, so the rows and the button must exist
  // before it runs.
  buildRows();
  setEditing(mode_ == NotepadRecordMode::ModeRecCreate);
  drawIcons();
  connect(&Theme::instance(), &Theme::changed, this, &NotepadRecordPage::drawIcons);

  installBackKeys(this, &NotepadRecordPage::backKey);
}

// The boxes can still be reached here, because Qt deletes child widgets later, in the base class's
// destructor. Both places that hold secrets are handled: the boxes first, then the secret values
// in edit_.
NotepadRecordPage::~NotepadRecordPage() {
  dropSecrets();
  for (NotepadRecordField& field : edit_.fields) {
    if (field.columnType == NotepadColumnType::TypeSecret) {
      wipeString(field.value);
    }
  }
}

void NotepadRecordPage::pageShown() {
  // Focus is moved only the first time a new record is shown, so showing the page again leaves the
  // cursor where the user put it.
  if (!focusedOnce_ && mode_ == NotepadRecordMode::ModeRecCreate) {
    focusedOnce_ = true;
    focusValue(0);
  }
}

void NotepadRecordPage::keyPressEvent(QKeyEvent* event) {
  if (isBackKey(event)) {
    event->accept();
    backKey();
    return;
  }
  Page::keyPressEvent(event);
}

void NotepadRecordPage::backKey() {
  back();
}

void NotepadRecordPage::buildRows() {
  for (int i = 0; i < static_cast<int>(edit_.fields.size()); ++i) {
    addRow(i);
  }
}

// The field must already be in edit_.fields, and index must equal rows_.size(), since the row is
// appended to rows_. The handlers keep this index, so removing a field means making the rows
// again.
void NotepadRecordPage::addRow(int index) {
  const NotepadRecordField& field = edit_.fields[static_cast<size_t>(index)];
  const QString value = QString::fromStdString(field.value);
  Row row;
  const RowList::NewRow made = rowList_.newRow(indexed("fieldRow", index));
  row.box = made.box;
  QVBoxLayout* column = made.column;

  row.name = new QLabel(QString::fromStdString(field.name), row.box);
  row.name->setObjectName(indexed("fieldName", index));
  row.name->setProperty("role", QStringLiteral("fieldLabel"));
  row.name->setWordWrap(true);
  // Without this, QLabel would guess the format and could render a name that looks like markup
  // instead of showing it as typed.
  row.name->setTextFormat(Qt::PlainText);
  row.name->setAccessibleName(row.name->text());
  column->addWidget(row.name);

  auto* line = new QHBoxLayout;
  line->setSpacing(4);
  const QString valueName = indexed("fieldValue", index);
  if (field.columnType == NotepadColumnType::TypeSecret) {
    auto* box = new QLineEdit(value, row.box);
    box->setEchoMode(QLineEdit::Password);
    // QLineEdit cuts text at 32767 characters by default. With the limit raised, a longer secret
    // reaches the length check in confirm instead of being cut silently.
    box->setMaxLength(std::numeric_limits<int>::max());
    // textEdited ignores setText, so emptying the box in dropSecrets does not mark the record as
    // changed.
    connect(box, &QLineEdit::textEdited, this, [this, index] {
      changed_ = true;
      showError(index, nullptr);
    });
    row.value = box;
  } else {
    auto* box = new GrowingTextEdit(row.box);
    box->setPlainText(value);
    // textChanged also fires for changes made by code, so it is connected only after the stored
    // value is in the box.
    connect(box, &QPlainTextEdit::textChanged, this, [this, index] {
      changed_ = true;
      showError(index, nullptr);
    });
    row.value = box;
  }
  row.value->setObjectName(valueName);
  row.value->setAccessibleName(row.name->text());
  row.name->setBuddy(row.value);
  line->addWidget(row.value, 1, Qt::AlignTop);

  switch (field.columnType) {
    case NotepadColumnType::TypeSecret:
      row.show = rowButton(row.box, indexed("showButton", index), tr("Показать"));
      row.show->setCheckable(true);
      connect(row.show, &QToolButton::clicked, this, [this, index] { toggleShown(index); });
      line->addWidget(row.show, 0, Qt::AlignTop);
      break;
    case NotepadColumnType::TypeURL:
      row.openLink = rowButton(row.box, indexed("openLinkButton", index), tr("Перейти"));
      connect(row.openLink, &QToolButton::clicked, this, [this, index] { openLink(index); });
      line->addWidget(row.openLink, 0, Qt::AlignTop);
      break;
    case NotepadColumnType::TypeText:
      // Stands where other types have a show or link button, so that the copy buttons line up.
      line->addWidget(placeholder(row.box), 0, Qt::AlignTop);
      break;
  }
  row.copy = rowButton(row.box, indexed("copyButton", index), tr("Копировать"));
  connect(row.copy, &QToolButton::clicked, this, [this, index] { copyValue(index); });
  line->addWidget(row.copy, 0, Qt::AlignTop);
  if (index > 0) {
    row.remove = rowButton(row.box, indexed("deleteFieldButton", index), tr("Удалить"));
    connect(row.remove, &QToolButton::clicked, this, [this, index] { removeField(index); });
    // Either the delete button or an empty place of the same size. setEditing shows or hides it
    // the same way in each row, which keeps the columns even.
    row.removeRoom = row.remove;
  } else {
    row.removeRoom = placeholder(row.box);
  }
  line->addWidget(row.removeRoom, 0, Qt::AlignTop);
  column->addLayout(line);

  row.error = rowError(row.box, indexed("fieldError", index));
  column->addWidget(row.error);
  // The row's buttons live as long as its box.
  i18n::retranslated(
      row.box, [show = row.show, openLink = row.openLink, copy = row.copy, remove = row.remove] {
        setTip(show, tr("Показать"));
        setTip(openLink, tr("Перейти"));
        setTip(copy, tr("Копировать"));
        setTip(remove, tr("Удалить"));
      });

  rowList_.insertRow(index, row.box);
  // Rows made after construction, by addField or removeField, take on the current mode here.
  row.value->setEnabled(editing_);
  row.removeRoom->setVisible(editing_);
  rows_.push_back(row);
  drawRowIcons(rows_.back());
}

void NotepadRecordPage::dropRows() {
  // The boxes are emptied while rows_ still points to them. Typed values must be in edit_ by now,
  // so removeField calls takeValues first.
  dropSecrets();
  for (const Row& row : rows_) {
    rowList_.retireRow(row.box);
  }
  rows_.clear();
}

void NotepadRecordPage::dropSecrets() {
  for (Row& row : rows_) {
    // Only secret fields use a QLineEdit, so the cast picks them out and skips the multi-line
    // boxes. After this, takeValues would read empty secrets and must not be called for these
    // rows.
    if (auto* box = qobject_cast<QLineEdit*>(row.value)) {
      // setText, unlike clear, leaves nothing in the undo history.
      box->setText(QString());
    }
  }
}

void NotepadRecordPage::setEditing(bool on) {
  editing_ = on;
  for (Row& row : rows_) {
    row.value->setEnabled(on);
    row.removeRoom->setVisible(on);
  }
  addButton_->setVisible(on);
  // While editing, extra room at the bottom lets the last row scroll clear of the floating add
  // button.
  rowList_.setBottomRoom(on ? kFloatingRoom : 12);
  if (editButton_ != nullptr) {
    editButton_->setChecked(on);
    // Highlighted once on.
    editButton_->setIcon(
        appIcon(QLatin1String(icon::kEdit), on ? palette::kAccentOrange : QColor(Qt::white)));
  }
}

void NotepadRecordPage::drawIcons() {
  for (const Row& row : rows_) {
    drawRowIcons(row);
  }
}

void NotepadRecordPage::drawRowIcons(const Row& row) {
  const QColor colour = Theme::instance().iconColor();
  if (row.show != nullptr) {
    row.show->setIcon(appIcon(QLatin1String(row.shown ? icon::kEye : icon::kEyeOff), colour));
    // The button follows row.shown, not the other way round, so it is also right when removeField
    // calls toggleShown without a click.
    row.show->setChecked(row.shown);
  }
  if (row.openLink != nullptr) {
    row.openLink->setIcon(appIcon(QLatin1String(icon::kOpenLink), colour));
  }
  row.copy->setIcon(appIcon(QLatin1String(icon::kCopy), colour));
  if (row.remove != nullptr) {
    row.remove->setIcon(appIcon(QLatin1String(icon::kDelete), colour));
  }
}

void NotepadRecordPage::focusValue(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  const Row& row = rows_[static_cast<size_t>(index)];
  row.value->setFocus(Qt::OtherFocusReason);
  rowList_.scrollToLater(row.box);
}

// The index is not checked here, so callers must pass that of an existing row. A box that is not a
// QLineEdit was made by addRow as a GrowingTextEdit, which makes the cast below valid.
QString NotepadRecordPage::valueText(int index) const {
  const QWidget* box = rows_[static_cast<size_t>(index)].value;
  if (const auto* line = qobject_cast<const QLineEdit*>(box)) {
    return line->text();
  }
  return static_cast<const QPlainTextEdit*>(box)->toPlainText();
}

void NotepadRecordPage::takeValues() {
  for (size_t i = 0; i < rows_.size(); ++i) {
    NotepadRecordField& field = edit_.fields[i];
    QString text = valueText(static_cast<int>(i));
    // The old secret is overwritten before the new one is assigned, because a longer value may
    // move the string to new storage and release the old bytes unchanged.
    if (field.columnType == NotepadColumnType::TypeSecret) {
      // Every copy made on the way is overwritten.
      wipeString(field.value);
      QString own = ownCopy(text);
      text.clear();
      // The UTF-8 form is kept in a named array, not an unnamed temporary, so that it can be
      // zeroed once the field has its copy.
      QByteArray bytes = own.toUtf8();
      wipeText(own);
      field.value.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
      bytes.fill('\0');
    } else {
      field.value = text.toStdString();
    }
  }
}

void NotepadRecordPage::showError(int index, const char* text) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  showRowError(rows_[static_cast<size_t>(index)].error, text);
}

void NotepadRecordPage::toggleShown(int index) {
  Row& row = rows_[static_cast<size_t>(index)];
  row.shown = !row.shown;
  if (auto* box = qobject_cast<QLineEdit*>(row.value)) {
    box->setEchoMode(row.shown ? QLineEdit::Normal : QLineEdit::Password);
  }
  drawRowIcons(row);
}

void NotepadRecordPage::openLink(int index) {
  const QString text = valueText(index).trimmed();
  if (text.isEmpty()) {
    return;
  }
  // fromUserInput accepts what people type in a browser: a host name without a scheme gets http.
  const QUrl url = QUrl::fromUserInput(text);
  if (url.isValid()) {
    QDesktopServices::openUrl(url);
  }
}

void NotepadRecordPage::copyValue(int index) {
  if (edit_.fields[static_cast<size_t>(index)].columnType == NotepadColumnType::TypeSecret) {
    // The text comes from the box, so typing not yet confirmed is copied too. The private copy
    // lets wipeText overwrite it without detaching from a shared buffer.
    QString text = ownCopy(valueText(index));
    copySecretToClipboard(text);
    wipeText(text);
  } else {
    copyToClipboard(valueText(index));
  }
}

QCoro::Task<void> NotepadRecordPage::removeField(int index) {
  if (busy_ || closed_ || !editing_ || index <= 0 || index >= static_cast<int>(rows_.size())) {
    co_return;
  }
  const bool empty = valueText(index).isEmpty();
  // The question is skipped only for an empty field of a new record; in an existing record,
  // removing an empty field is asked about too.
  if (!(mode_ == NotepadRecordMode::ModeRecCreate && empty)) {
    const QPointer<NotepadRecordPage> self(this);
    busy_ = true;
    const QString choice = co_await MessageDialog::show(this, warningTitle(), tr("Удалить поле?"),
                                                        yesText(), cancelText());
    // The page may be gone once the dialog ends, so this check comes before any member is used.
    if (!self) {
      co_return;
    }
    busy_ = false;
    if (choice != kResultOk || closed_) {
      co_return;
    }
  }
  // The other rows keep what was typed; the rows are made again so that
  // their names follow the fields' new places.
  takeValues();
  // Rebuilt rows start hidden, so the state of the show buttons is carried over. With shown = {no,
  // no, yes}, removing field 1 leaves {no, yes}, and toggleShown reveals the new row 1.
  std::vector<bool> shown;
  for (const Row& row : rows_) {
    shown.push_back(row.shown);
  }
  NotepadRecordField& removed = edit_.fields[static_cast<size_t>(index)];
  // Overwritten before the erase, which would otherwise release or reuse the storage with the
  // secret still in it.
  wipeString(removed.value);
  edit_.fields.erase(edit_.fields.begin() + index);
  shown.erase(shown.begin() + index);
  // Must be found out before dropRows, while the old row and its focused box are still there.
  const bool hadFocus = rows_[static_cast<size_t>(index)].box->isAncestorOf(focusWidget());
  dropRows();
  buildRows();
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (shown[i]) {
      toggleShown(static_cast<int>(i));
    }
  }
  // The values of the boxes are in the edit copy again: the page's own
  // secrets there are wiped when it goes.
  changed_ = true;
  if (hadFocus || focusWidget() == nullptr) {
    // Focus goes to the field that took the removed one's place, or to the last one. With three
    // rows, removing 1 focuses 1, while removing 2 focuses min(2, 1) = 1.
    focusValue(std::min(index, static_cast<int>(rows_.size()) - 1));
  }
}

QCoro::Task<void> NotepadRecordPage::addField() {
  if (busy_ || closed_ || !editing_) {
    co_return;
  }
  const QPointer<NotepadRecordPage> self(this);
  busy_ = true;
  QPointer<NotepadFieldDialog> dialog =
      new NotepadFieldDialog(this, static_cast<int>(edit_.fields.size()) + 1);
  const std::optional<int> result = co_await openAndAwait(dialog);
  if (!self) {
    co_return;
  }
  busy_ = false;
  if (!dialog) {
    co_return;
  }
  // deleteLater waits for the event loop, and nothing below suspends the coroutine, so the dialog
  // can still be read for the name and type.
  dialog->deleteLater();
  if (!result || *result != QDialog::Accepted || closed_) {
    co_return;
  }
  NotepadRecordField field;
  field.name = dialog->name().toStdString();
  field.columnType = dialog->type();
  edit_.fields.push_back(std::move(field));
  const int index = static_cast<int>(edit_.fields.size()) - 1;
  addRow(index);
  changed_ = true;
  focusValue(index);
}

QCoro::Task<void> NotepadRecordPage::deleteRecord() {
  if (busy_ || closed_) {
    co_return;
  }
  const QPointer<NotepadRecordPage> self(this);
  busy_ = true;
  const QString choice = co_await MessageDialog::show(this, warningTitle(), tr("Удалить запись?"),
                                                      yesText(), cancelText());
  if (!self) {
    co_return;
  }
  busy_ = false;
  if (choice == kResultOk) {
    // The page itself deletes nothing: it only reports the choice. answer ignores the call if the
    // page has closed in the meantime.
    answer({RecordAnswer::Kind::Delete, {}});
  }
}

QCoro::Task<void> NotepadRecordPage::confirm() {
  if (busy_ || closed_) {
    co_return;
  }
  // Outside editing nothing can have changed, so OK gives the same default answer as Cancel.
  if (!editing_) {
    answer({});
    co_return;
  }
  takeValues();
  // Each name and value, and each field element, must fit the notepad's
  // 16-bit lengths; the first value must not be empty.
  int firstError = -1;
  // Sizes are in UTF-8 bytes, since takeValues has already converted the text; a Cyrillic letter
  // counts as two. The loop visits all fields so that messages from an earlier attempt are hidden
  // where the value is now fine.
  for (size_t i = 0; i < edit_.fields.size(); ++i) {
    const NotepadRecordField& field = edit_.fields[i];
    const char* message = nullptr;
    if (field.name.size() > notepad::kMaxLength || field.value.size() > notepad::kMaxLength ||
        field.elementSize() > notepad::kMaxLength) {
      message = kRowTooLong;
    } else if (i == 0 && field.value.empty()) {
      message = kRowEmptyFirstValue;
    }
    showError(static_cast<int>(i), message);
    if (message != nullptr && firstError < 0) {
      firstError = static_cast<int>(i);
    }
  }
  if (firstError >= 0) {
    focusValue(firstError);
    co_return;
  }
  // Fields that each fit the limit can still exceed it together, so the whole body is measured as
  // well. The page stays open with the typed values after the message.
  if (edit_.bodySize() > notepad::kMaxLength) {
    const QPointer<NotepadRecordPage> self(this);
    busy_ = true;
    co_await MessageDialog::show(this, tr("Ошибка"), tr("Запись слишком велика для Блокнота"),
                                 okText());
    if (self) {
      busy_ = false;
    }
    co_return;
  }
  if (edit_.isEmpty()) {
    answer({});
    co_return;
  }
  // edit_ is copied, not moved, so the page's own secrets stay in edit_ for the destructor to
  // overwrite.
  answer({RecordAnswer::Kind::Replace, edit_});
}

QCoro::Task<void> NotepadRecordPage::back() {
  if (busy_ || closed_) {
    co_return;
  }
  // changed_ is not reset when the old text is typed back, so the question still appears then.
  if (changed_) {
    const QPointer<NotepadRecordPage> self(this);
    busy_ = true;
    const QString choice = co_await MessageDialog::show(
        this, warningTitle(), tr("Удалить внесённые изменения в запись?"), yesText(), cancelText());
    if (!self) {
      co_return;
    }
    busy_ = false;
    if (choice != kResultOk) {
      co_return;
    }
  }
  answer({});
}

void NotepadRecordPage::answer(RecordAnswer result) {
  if (closed_) {
    return;
  }
  closed_ = true;
  // result already holds what it needs, so the boxes can be emptied before the page closes.
  // closed_ is set first, which makes later calls return at once.
  dropSecrets();
  closePage(QVariant::fromValue(std::move(result)));
}

}  // namespace kelvo::app
