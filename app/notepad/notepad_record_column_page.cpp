/*
 * Edits a record template as a list of rows, one for each field. The page keeps its own copy in
 * template_, and rows_ runs parallel to it: row i shows field i, and the row's handlers hold that
 * index. A new type goes into template_ at once, while names stay in their boxes until takeNames
 * copies them, which confirm and removeField do before using them. Only confirm stores the
 * template; Cancel and the back arrow leave without storing. busy_ is set while the discard
 * question is open and closed_ once the page is leaving; adding, removing, confirming and going
 * back check both.
 */
#include "notepad_record_column_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app_bar.h"
#include "back_keys.h"
#include "icons.h"
#include "message_dialog.h"
#include "notepad/floating_button.h"
#include "notepad/notepad_column_types.h"
#include "notepad/notepad_ok_cancel.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_template.h"
#include "page_head.h"
#include "page_texts.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app {

using notepad::NotepadRecord;
using notepad::NotepadRecordField;

namespace {

// Used for the type boxes and for the empty place in the first row, so both must change together.
constexpr int kTypeWidth = 136;

}  // namespace

NotepadRecordColumnPage::NotepadRecordColumnPage(NotepadRecord templateRecord, QWidget* parent)
    : Page(parent), template_(std::move(templateRecord)) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("notepadRecordColumnPage"), tr("Шаблон записи"));
  // The task that back returns is dropped here: a QCoro task starts at once and runs on without an
  // owner.
  connect(bar, &AppBar::backPressed, this, [this] { back(); });

  rowList_ = RowList(this, QStringLiteral("columnScroll"), QStringLiteral("columnFields"), 16,
                     kFloatingRoom, 12);
  layout->addWidget(rowList_.scroll(), 1);

  const OkCancel buttons = addOkCancel(this, layout, QStringLiteral("columnCancelButton"),
                                       QStringLiteral("columnOkButton"));
  connect(buttons.cancel, &QPushButton::clicked, this, [this] {
    // Cancel leaves without asking, even after changes; only the back arrow and the back key ask.
    // It does nothing while their question is open.
    if (!busy_) {
      leave();
    }
  });
  connect(buttons.ok, &QPushButton::clicked, this, &NotepadRecordColumnPage::confirm);

  // The button sits on the scroll area, so rowList_ must be set up first.
  addButton_ =
      new FloatingButton(QLatin1String(icon::kAdd), tr("Добавить поле"), rowList_.scroll());
  addButton_->setObjectName(QStringLiteral("addColumnButton"));
  connect(addButton_, &QToolButton::clicked, this, &NotepadRecordColumnPage::addField);

  i18n::retranslated(this, [this, bar = bar] {
    setPageTitle(this, bar, tr("Шаблон записи"));
    addButton_->setToolTip(tr("Добавить поле"));
    addButton_->setAccessibleName(addButton_->toolTip());
  });

  buildRows();
  drawIcons();
  connect(&Theme::instance(), &Theme::changed, this, &NotepadRecordColumnPage::drawIcons);

  installBackKeys(this, &NotepadRecordColumnPage::backKey);
}

NotepadRecordColumnPage::~NotepadRecordColumnPage() = default;

void NotepadRecordColumnPage::keyPressEvent(QKeyEvent* event) {
  if (isBackKey(event)) {
    event->accept();
    backKey();
    return;
  }
  Page::keyPressEvent(event);
}

void NotepadRecordColumnPage::backKey() {
  back();
}

bool NotepadRecordColumnPage::eventFilter(QObject* watched, QEvent* event) {
  // An open type list closes itself on Escape without taking the key from
  // the page's back shortcut: claimed for the list, the key closes the list
  // only.
  if (event->type() == QEvent::ShortcutOverride &&
      isBackKey(static_cast<const QKeyEvent*>(event))) {
    // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead of
    // firing a shortcut. The type is tested before the cast because only key events may be read as
    // QKeyEvent.
    event->accept();
  }
  return Page::eventFilter(watched, event);
}

void NotepadRecordColumnPage::buildRows() {
  for (int i = 0; i < static_cast<int>(template_.fields.size()); ++i) {
    addRow(i);
  }
}

// The field must already be in template_.fields, and index must equal rows_.size(), because the
// row is appended to rows_ at the end.
void NotepadRecordColumnPage::addRow(int index) {
  const NotepadRecordField& field = template_.fields[static_cast<size_t>(index)];
  Row row;
  const RowList::NewRow made = rowList_.newRow(indexed("columnRow", index));
  row.box = made.box;
  QVBoxLayout* column = made.column;

  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  row.name = new QLineEdit(QString::fromStdString(field.name), row.box);
  row.name->setObjectName(indexed("columnName", index));
  // textEdited comes only from the user's typing, so filling the box does not mark the template as
  // changed. The typed name is not stored here; takeNames does that.
  connect(row.name, &QLineEdit::textEdited, this, [this, index] {
    changed_ = true;
    showError(index, nullptr);
  });
  line->addWidget(row.name, 1);

  if (index > 0) {
    row.type = columnTypeBox(row.box, indexed("columnType", index), row.name);
    row.type->setFixedWidth(kTypeWidth);
    // Set before the signal is connected, so that showing the stored type does not count as a
    // change.
    row.type->setCurrentIndex(columnTypeIndex(field.columnType));
    row.type->view()->installEventFilter(this);
    connect(row.type, &QComboBox::currentIndexChanged, this, [this, index](int chosen) {
      // A combo box reports -1 when nothing is selected, which must not be used to index
      // kColumnTypes.
      if (chosen < 0 || chosen >= kColumnTypeCount) {
        return;
      }
      template_.fields[static_cast<size_t>(index)].columnType = kColumnTypes[chosen];
      changed_ = true;
    });
    line->addWidget(row.type);
    row.remove = rowButton(row.box, indexed("deleteColumnButton", index), tr("Удалить"));
    connect(row.remove, &QToolButton::clicked, this, [this, index] { removeField(index); });
    line->addWidget(row.remove);
  } else {
    // The first field's type is fixed: empty places keep the columns even.
    auto* room = new QWidget(row.box);
    // As wide as what the other rows have here: the type box, the gap of 8 set by the line's
    // spacing, and the delete button.
    room->setFixedSize(kTypeWidth + 8 + kRowButtonSize, kRowButtonSize);
    line->addWidget(room);
  }
  column->addLayout(line);

  row.error = rowError(row.box, indexed("columnError", index));
  column->addWidget(row.error);

  // The row's widgets live as long as its box.
  i18n::retranslated(row.box, [name = row.name, remove = row.remove] {
    name->setAccessibleName(tr("Имя поля"));
    if (remove != nullptr) {
      remove->setToolTip(tr("Удалить"));
      remove->setAccessibleName(remove->toolTip());
    }
  });

  rowList_.insertRow(index, row.box);
  rows_.push_back(row);
  // A row added later misses the constructor's drawIcons call, so its icon is set here.
  if (row.remove != nullptr) {
    row.remove->setIcon(appIcon(QLatin1String(icon::kDelete), Theme::instance().iconColor()));
  }
}

// Typed names are lost with the boxes, so takeNames has to run first. The list is cleared in the
// same step because its pointers must not be used once the boxes are retired.
void NotepadRecordColumnPage::dropRows() {
  for (const Row& row : rows_) {
    rowList_.retireRow(row.box);
  }
  rows_.clear();
}

void NotepadRecordColumnPage::drawIcons() {
  const QColor colour = Theme::instance().iconColor();
  for (const Row& row : rows_) {
    if (row.remove != nullptr) {
      row.remove->setIcon(appIcon(QLatin1String(icon::kDelete), colour));
    }
  }
}

void NotepadRecordColumnPage::takeNames() {
  for (size_t i = 0; i < rows_.size(); ++i) {
    template_.fields[i].name = rows_[i].name->text().toStdString();
  }
}

void NotepadRecordColumnPage::showError(int index, const char* text) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  showRowError(rows_[static_cast<size_t>(index)].error, text);
}

void NotepadRecordColumnPage::focusName(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  const Row& row = rows_[static_cast<size_t>(index)];
  row.name->setFocus(Qt::OtherFocusReason);
  rowList_.scrollToLater(row.box);
}

// The field is appended before its row is made, since addRow reads it from template_. Focus goes
// to the name box because confirm refuses an empty name.
void NotepadRecordColumnPage::addField() {
  if (busy_ || closed_) {
    return;
  }
  template_.fields.push_back(NotepadRecordField{});
  const int index = static_cast<int>(template_.fields.size()) - 1;
  addRow(index);
  changed_ = true;
  focusName(index);
}

void NotepadRecordColumnPage::removeField(int index) {
  if (busy_ || closed_ || index <= 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  // The rows are made again so that their names follow the fields' new
  // places; what was typed stays.
  takeNames();
  // The handlers keep the index they were made with. With fields 0 to 3, removing 1 moves 2 and 3
  // to places 1 and 2, and their old rows would then change the wrong fields. The names are taken
  // before the erase, while rows and fields still match.
  template_.fields.erase(template_.fields.begin() + index);
  // This runs inside the clicked signal of a button in one of these rows, so the boxes must
  // outlive the call.
  dropRows();
  buildRows();
  changed_ = true;
}

void NotepadRecordColumnPage::confirm() {
  if (busy_ || closed_) {
    return;
  }
  // An unchanged template is neither checked nor stored again.
  if (!changed_) {
    leave();
    return;
  }
  takeNames();
  int firstError = -1;
  // The loop does not stop at the first bad field: each row gets its message or has an old one
  // hidden, and only the first bad row takes the focus. Sizes are in UTF-8 bytes, so a name of
  // four Cyrillic letters counts as 8.
  for (size_t i = 0; i < template_.fields.size(); ++i) {
    const NotepadRecordField& field = template_.fields[i];
    const char* message = nullptr;
    if (field.name.empty()) {
      message = kRowEmptyName;
    } else if (field.name.size() > notepad::kMaxLength ||
               field.elementSize() > notepad::kMaxLength) {
      message = kRowTooLong;
    }
    showError(static_cast<int>(i), message);
    if (message != nullptr && firstError < 0) {
      firstError = static_cast<int>(i);
    }
  }
  if (firstError >= 0) {
    focusName(firstError);
    return;
  }
  storeDefaultRecord(template_);
  leave();
}

QCoro::Task<void> NotepadRecordColumnPage::back() {
  if (busy_ || closed_) {
    co_return;
  }
  if (changed_) {
    const QPointer<NotepadRecordColumnPage> self(this);
    busy_ = true;
    const QString choice = co_await MessageDialog::show(this, tr("Предупреждение"),
                                                        tr("Удалить внесённые изменения в шаблон?"),
                                                        tr("Да"), tr("Отмена"));
    // The page may be destroyed while the question is open, so no member may be touched before
    // this check.
    if (!self) {
      co_return;
    }
    busy_ = false;
    if (choice != kResultOk) {
      co_return;
    }
  }
  leave();
}

void NotepadRecordColumnPage::leave() {
  if (closed_) {
    return;
  }
  // Set before closing, so that a second call cannot close the page twice.
  closed_ = true;
  closePage();
}

}  // namespace kelvo::app
