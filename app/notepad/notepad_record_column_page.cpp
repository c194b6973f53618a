#include "notepad/notepad_record_column_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

#include "app_bar.h"
#include "back_keys.h"
#include "icons.h"
#include "message_dialog.h"
#include "notepad/floating_button.h"
#include "notepad/notepad_record_page.h"
#include "notepad/notepad_template.h"
#include "our_gradient_button.h"
#include "theme.h"

namespace kelvo::app {

using notepad::NotepadColumnType;
using notepad::NotepadRecord;
using notepad::NotepadRecordField;

namespace {

constexpr int kIconButtonSize = 36;
constexpr int kTypeWidth = 136;
constexpr int kSidePadding = 16;
// Room under the last row for the floating button.

const QString kCancel = QStringLiteral("Отмена");
const QString kOk = QStringLiteral("ОК");
const QString kTypeNames[] = {QStringLiteral("Текст"), QStringLiteral("Ссылка"),
                              QStringLiteral("Скрытое")};
const NotepadColumnType kTypes[] = {NotepadColumnType::TypeText, NotepadColumnType::TypeURL,
                                    NotepadColumnType::TypeSecret};

QString indexed(const char* name, int index) {
  return QLatin1String(name) + QString::number(index);
}

int typeIndex(NotepadColumnType type) {
  const auto* found = std::find(std::begin(kTypes), std::end(kTypes), type);
  return found == std::end(kTypes) ? 0 : static_cast<int>(found - std::begin(kTypes));
}

}  // namespace

NotepadRecordColumnPage::NotepadRecordColumnPage(NotepadRecord templateRecord, QWidget* parent)
    : Page(parent), template_(std::move(templateRecord)) {
  setObjectName(QStringLiteral("notepadRecordColumnPage"));
  const QString title = QStringLiteral("Шаблон записи");
  setAccessibleName(title);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(title, this);
  bar->showBackButton();
  connect(bar, &AppBar::backPressed, this, [this] { back(); });
  layout->addWidget(bar);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("columnScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_ = new QWidget(scroll_);
  list_->setObjectName(QStringLiteral("columnFields"));
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(kSidePadding, 16, kSidePadding - 4, kFloatingRoom);
  listLayout_->setSpacing(12);
  listLayout_->addStretch();
  scroll_->setWidget(list_);
  layout->addWidget(scroll_, 1);

  auto* divider = new QFrame(this);
  divider->setProperty("role", QStringLiteral("divider"));
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  layout->addWidget(divider);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(kSidePadding, 10, kSidePadding, 14);
  bottom->setSpacing(12);
  bottom->addStretch();
  auto* cancel = new OurGradientButton(kCancel, this);
  cancel->setObjectName(QStringLiteral("columnCancelButton"));
  connect(cancel, &QPushButton::clicked, this, [this] {
    if (!busy_) {
      leave();
    }
  });
  bottom->addWidget(cancel);
  auto* ok = new QPushButton(kOk, this);
  ok->setObjectName(QStringLiteral("columnOkButton"));
  ok->setAccessibleName(kOk);
  ok->setCursor(Qt::PointingHandCursor);
  ok->setMinimumWidth(cancel->sizeHint().width());
  ok->setMinimumHeight(cancel->sizeHint().height());
  connect(ok, &QPushButton::clicked, this, &NotepadRecordColumnPage::confirm);
  bottom->addWidget(ok);
  layout->addLayout(bottom);

  addButton_ =
      new FloatingButton(QLatin1String(icon::kAdd), QStringLiteral("Добавить поле"), scroll_);
  addButton_->setObjectName(QStringLiteral("addColumnButton"));
  connect(addButton_, &QToolButton::clicked, this, &NotepadRecordColumnPage::addField);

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
    event->accept();
  }
  return Page::eventFilter(watched, event);
}

void NotepadRecordColumnPage::buildRows() {
  for (int i = 0; i < static_cast<int>(template_.fields.size()); ++i) {
    addRow(i);
  }
}

void NotepadRecordColumnPage::addRow(int index) {
  const NotepadRecordField& field = template_.fields[static_cast<size_t>(index)];
  Row row;
  row.box = new QWidget(list_);
  row.box->setObjectName(indexed("columnRow", index));
  auto* column = new QVBoxLayout(row.box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  row.name = new QLineEdit(QString::fromStdString(field.name), row.box);
  row.name->setObjectName(indexed("columnName", index));
  row.name->setAccessibleName(QStringLiteral("Имя поля"));
  connect(row.name, &QLineEdit::textEdited, this, [this, index] {
    changed_ = true;
    showError(index, {});
  });
  line->addWidget(row.name, 1);

  if (index > 0) {
    row.type = new QComboBox(row.box);
    row.type->setObjectName(indexed("columnType", index));
    row.type->setAccessibleName(QStringLiteral("Тип поля"));
    row.type->setFixedWidth(kTypeWidth);
    // As high as the name box beside it.
    row.type->setMinimumHeight(row.name->sizeHint().height());
    for (const QString& typeName : kTypeNames) {
      row.type->addItem(typeName);
    }
    row.type->setCurrentIndex(typeIndex(field.columnType));
    row.type->view()->installEventFilter(this);
    connect(row.type, &QComboBox::currentIndexChanged, this, [this, index](int chosen) {
      if (chosen < 0 || chosen >= static_cast<int>(std::size(kTypes))) {
        return;
      }
      template_.fields[static_cast<size_t>(index)].columnType = kTypes[chosen];
      changed_ = true;
    });
    line->addWidget(row.type);
    row.remove = new QToolButton(row.box);
    row.remove->setObjectName(indexed("deleteColumnButton", index));
    const QString caption = QStringLiteral("Удалить");
    row.remove->setToolTip(caption);
    row.remove->setAccessibleName(caption);
    row.remove->setIconSize(QSize(24, 24));
    row.remove->setFixedSize(kIconButtonSize, kIconButtonSize);
    row.remove->setAutoRaise(true);
    row.remove->setCursor(Qt::PointingHandCursor);
    connect(row.remove, &QToolButton::clicked, this, [this, index] { removeField(index); });
    line->addWidget(row.remove);
  } else {
    // The first field's type is fixed: empty places keep the columns even.
    auto* room = new QWidget(row.box);
    room->setFixedSize(kTypeWidth + 8 + kIconButtonSize, kIconButtonSize);
    line->addWidget(room);
  }
  column->addLayout(line);

  row.error = new QLabel(row.box);
  row.error->setObjectName(indexed("columnError", index));
  row.error->setProperty("role", QStringLiteral("fieldError"));
  row.error->setWordWrap(true);
  row.error->hide();
  column->addWidget(row.error);

  listLayout_->insertWidget(index, row.box);
  // Shown now, not when the layout gets round to it: a new row takes the
  // focus at once.
  row.box->show();
  rows_.push_back(row);
  if (row.remove != nullptr) {
    row.remove->setIcon(appIcon(QLatin1String(icon::kDelete), Theme::instance().iconColor()));
  }
}

void NotepadRecordColumnPage::dropRows() {
  for (Row& row : rows_) {
    // The row may hold the button whose click led here: it goes later.
    const auto children = row.box->findChildren<QWidget*>();
    for (QWidget* child : children) {
      child->setObjectName(QString());
    }
    row.box->setObjectName(QString());
    row.box->hide();
    listLayout_->removeWidget(row.box);
    row.box->deleteLater();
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

void NotepadRecordColumnPage::showError(int index, const QString& text) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  QLabel* label = rows_[static_cast<size_t>(index)].error;
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

void NotepadRecordColumnPage::focusName(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) {
    return;
  }
  QLineEdit* box = rows_[static_cast<size_t>(index)].name;
  box->setFocus(Qt::OtherFocusReason);
  const QPointer<QWidget> guard(rows_[static_cast<size_t>(index)].box);
  // Once the row has its place in the list.
  QTimer::singleShot(0, this, [this, guard] {
    if (guard) {
      list_->layout()->activate();
      // Clear of the floating button at the bottom.
      scroll_->ensureWidgetVisible(guard, 0, kFloatingRoom);
    }
  });
}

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
  template_.fields.erase(template_.fields.begin() + index);
  dropRows();
  buildRows();
  changed_ = true;
}

void NotepadRecordColumnPage::confirm() {
  if (busy_ || closed_) {
    return;
  }
  if (!changed_) {
    leave();
    return;
  }
  takeNames();
  int firstError = -1;
  for (size_t i = 0; i < template_.fields.size(); ++i) {
    const NotepadRecordField& field = template_.fields[i];
    QString message;
    if (field.name.empty()) {
      message = QStringLiteral("Поле не может быть пустым");
    } else if (field.name.size() > notepad::kMaxLength ||
               field.elementSize() > notepad::kMaxLength) {
      message = QString::fromUtf8(kTooLongText);
    }
    showError(static_cast<int>(i), message);
    if (!message.isEmpty() && firstError < 0) {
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
    const QString choice = co_await MessageDialog::show(
        this, QStringLiteral("Предупреждение"),
        QStringLiteral("Удалить внесённые изменения в шаблон?"), QStringLiteral("Да"), kCancel);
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
  closed_ = true;
  closePage();
}

}  // namespace kelvo::app
