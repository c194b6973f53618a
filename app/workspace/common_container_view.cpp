// The workspace's widgets and their arrangement: the fields with their
// button columns, the pass phrase, the action row and the group tile; how
// they stand in the narrow and in the wide window; and how they show the
// state.
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "circle_progress_dialog.h"
#include "common_container.h"
#include "group_menu.h"
#include "icons.h"
#include "output_file.h"
#include "palette.h"
#include "screen_awake.h"
#include "theme.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

constexpr int kPasPhraseMaxLength = 108;
constexpr int kButtonTextSize = 20;
constexpr int kLabelTextSize = 14;
// The columns of icon buttons beside the fields: square buttons, apart from
// the field by the row's spacing. The pass phrase field keeps clear of the
// column so that its right edge lines up with the fields'.
constexpr int kIconButtonSize = 36;
constexpr int kColumnGap = 8;
// The workspace's rows, one under the other.
constexpr int kRowSpacing = 6;
// Between the two field columns of the wide window.
constexpr int kWideColumnGap = 24;

QString clearCaption() {
  return CommonContainer::tr("Очистить все формы");
}
QString clearCaptionTwoLines() {
  return CommonContainer::tr("Очистить\nвсе формы");
}

// A small icon button of the field columns. Shows its caption (marked with
// QT_TRANSLATE_NOOP) while its icon is not there.
QToolButton* iconButton(QWidget* parent, const char* name, const char* iconName,
                        const char* caption) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  i18n::retranslated(button, [button, caption] {
    const QString text = CommonContainer::tr(caption);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setText(text);
  });
  const QIcon icon = appIcon(QLatin1String(iconName), palette::kTeal);
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  if (!icon.isNull()) {
    button->setFixedSize(kIconButtonSize, kIconButtonSize);
  }
  button->setAutoRaise(true);
  return button;
}

// A field's column: its label over the field and the field's buttons,
// as close together as the workspace's own rows.
QWidget* fieldColumn(QWidget* parent, const char* name) {
  auto* column = new QWidget(parent);
  column->setObjectName(QLatin1String(name));
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kRowSpacing);
  return column;
}

QLabel* fieldLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  QFont font = label->font();
  font.setPixelSize(kLabelTextSize);
  label->setFont(font);
  return label;
}

void paintLabel(QLabel* label, const QColor& colour) {
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
}

void setLabelText(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
}

// The widest line of a button's caption in its font.
int captionWidth(const QPushButton* button, const QString& caption) {
  const QFontMetrics metrics = button->fontMetrics();
  int widest = 0;
  for (const QString& line : caption.split(QLatin1Char('\n'))) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

// The clear button's caption on one line when the row has room for both
// buttons with it, else on two lines, so that the main button's caption is
// never cut in a narrow window.
void fitCaption(const QWidget* row, QPushButton* mainButton, QPushButton* clearButton) {
  const int spacing = std::max(0, row->layout()->spacing());
  const QString shown = clearButton->text();
  const int oneLine = clearButton->sizeHint().width() - captionWidth(clearButton, shown) +
                      captionWidth(clearButton, clearCaption());
  const int room = row->contentsRect().width();
  const QString wanted = mainButton->sizeHint().width() + spacing + oneLine <= room
                             ? clearCaption()
                             : clearCaptionTwoLines();
  if (shown != wanted) {
    clearButton->setText(wanted);
  }
}

}  // namespace

CommonContainer::CommonContainer(WorkMode mode, QWidget* parent) : QWidget(parent), state_(mode) {
  setObjectName(QStringLiteral("commonContainer"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(16, 12, 16, 12);
  layout_->setSpacing(kRowSpacing);

  // The plaintext field with its column of buttons.
  // Each field with its label and its column of buttons is one column,
  // which the wide window puts beside the other.
  fieldsRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
  fieldsRow_->setContentsMargins(0, 0, 0, 0);
  fieldsRow_->setSpacing(kWideColumnGap);
  layout_->addLayout(fieldsRow_, 1);
  upperColumn_ = fieldColumn(this, "upperColumn");
  fieldsRow_->addWidget(upperColumn_, 1);
  upperLabel_ = fieldLabel(upperColumn_, "upperLabel");
  upperColumn_->layout()->addWidget(upperLabel_);
  auto* upperRow = new QHBoxLayout;
  upperRow->setSpacing(kColumnGap);
  upperField_ = new QPlainTextEdit(this);
  upperField_->setObjectName(QStringLiteral("upperField"));
  upperField_->setTabChangesFocus(true);
  upperRow->addWidget(upperField_, 1);
  auto* upperButtons = new QVBoxLayout;
  selectEncButton_ =
      iconButton(this, "selectFileEncButton", icon::kFileEncrypt,
                 QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Выбрать файл для зашифрования"));
  connect(selectEncButton_, &QToolButton::clicked, this,
          [this] { selectFileButPress(EncOperation::OpEncrypt); });
  upperButtons->addWidget(selectEncButton_);
  auto* copyUpper = iconButton(this, "copyUpperButton", icon::kCopy,
                               QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Копировать всё"));
  connect(copyUpper, &QToolButton::clicked, this, [this] { copyAll(WorkspaceField::Upper); });
  upperButtons->addWidget(copyUpper);
  auto* shareUpper = iconButton(this, "shareUpperButton", icon::kShare,
                                QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Поделиться"));
  connect(shareUpper, &QToolButton::clicked, this,
          [this] { ShareButPress(WorkspaceField::Upper); });
  upperButtons->addWidget(shareUpper);
  previewButton_ =
      iconButton(this, "previewButton", icon::kPreview,
                 QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Предпросмотр файла"));
  connect(previewButton_, &QToolButton::clicked, this, [this] { viewFileButPress(); });
  upperButtons->addWidget(previewButton_);
  upperButtons->addStretch();
  upperRow->addLayout(upperButtons);
  static_cast<QVBoxLayout*>(upperColumn_->layout())->addLayout(upperRow, 1);

  // The pass phrase field; placed by placePasPhrase.
  pasPhraseBox_ = new QWidget(this);
  pasPhraseBox_->setObjectName(QStringLiteral("pasPhraseBox"));
  auto* pasLayout = new QVBoxLayout(pasPhraseBox_);
  pasLayout->setContentsMargins(0, 0, kIconButtonSize + kColumnGap, 0);
  pasLayout->setSpacing(2);
  pasPhraseLabel_ = fieldLabel(pasPhraseBox_, "pasPhraseLabel");
  pasLayout->addWidget(pasPhraseLabel_);
  pasPhraseField_ = new QLineEdit(pasPhraseBox_);
  pasPhraseField_->setObjectName(QStringLiteral("pasPhraseField"));
  pasPhraseField_->setEchoMode(QLineEdit::Password);
  pasPhraseField_->setMaxLength(kPasPhraseMaxLength);
  pasLayout->addWidget(pasPhraseField_);

  // The action row.
  actionRow_ = new QWidget(this);
  actionRow_->setObjectName(QStringLiteral("actionRow"));
  auto* actions = new QHBoxLayout(actionRow_);
  actions->setContentsMargins(0, 4, 0, 4);
  actions->setSpacing(kColumnGap);
  mainButton_ = new QPushButton(actionRow_);
  mainButton_->setObjectName(QStringLiteral("mainButton"));
  mainButton_->setIconSize(QSize(24, 24));
  QFont big = mainButton_->font();
  big.setPixelSize(kButtonTextSize);
  mainButton_->setFont(big);
  // Both buttons as high as the row, so that they stand on one line with
  // the same height; the main button takes the row's spare width.
  mainButton_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  connect(mainButton_, &QPushButton::clicked, this, [this] { EncryptButPress(); });
  actions->addWidget(mainButton_, 1);
  // The secondary action: outlined, with smaller text (the application's
  // style sheet draws it by its name).
  clearButton_ = new QPushButton(clearCaption(), actionRow_);
  clearButton_->setObjectName(QStringLiteral("clearButton"));
  clearButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  const auto paintClearIcon = [this] {
    clearButton_->setIcon(appIcon(QLatin1String(icon::kClear), Theme::instance().iconColor()));
  };
  paintClearIcon();
  connect(&Theme::instance(), &Theme::changed, clearButton_, paintClearIcon);
  connect(clearButton_, &QPushButton::clicked, this, &CommonContainer::ClearButPress);
  actions->addWidget(clearButton_);
  layout_->addWidget(actionRow_);
  actionRow_->installEventFilter(this);
  // The fast-mode box, below the action row while a file is to be
  // encrypted.
  fastModeBox_ = new QCheckBox(this);
  fastModeBox_->setObjectName(QStringLiteral("fastModeBox"));
  QFont boxFont = fastModeBox_->font();
  boxFont.setPixelSize(kLabelTextSize);
  fastModeBox_->setFont(boxFont);
  connect(fastModeBox_, &QCheckBox::clicked, this,
          [this](bool checked) { onFastModeEncChanged(checked); });
  layout_->addWidget(fastModeBox_, 0, Qt::AlignLeft);

  // The ciphertext field with its column of buttons.
  lowerColumn_ = fieldColumn(this, "lowerColumn");
  layout_->addWidget(lowerColumn_, 1);
  lowerLabel_ = fieldLabel(lowerColumn_, "lowerLabel");
  lowerColumn_->layout()->addWidget(lowerLabel_);
  auto* lowerRow = new QHBoxLayout;
  lowerRow->setSpacing(kColumnGap);
  lowerField_ = new QPlainTextEdit(this);
  lowerField_->setObjectName(QStringLiteral("lowerField"));
  lowerField_->setTabChangesFocus(true);
  // Ciphertext is one long line of hex digits without spaces: breaking it
  // anywhere lays it out many times faster than looking for word breaks.
  lowerField_->setWordWrapMode(QTextOption::WrapAnywhere);
  lowerRow->addWidget(lowerField_, 1);
  auto* lowerButtons = new QVBoxLayout;
  selectDecButton_ = iconButton(
      this, "selectFileDecButton", icon::kFileDecrypt,
      QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Выбрать файл для расшифрования"));
  connect(selectDecButton_, &QToolButton::clicked, this,
          [this] { selectFileButPress(EncOperation::OpDecrypt); });
  lowerButtons->addWidget(selectDecButton_);
  auto* copyLower = iconButton(this, "copyLowerButton", icon::kCopy,
                               QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Копировать всё"));
  connect(copyLower, &QToolButton::clicked, this, [this] { copyAll(WorkspaceField::Lower); });
  lowerButtons->addWidget(copyLower);
  auto* shareLower = iconButton(this, "shareLowerButton", icon::kShare,
                                QT_TRANSLATE_NOOP("kelvo::app::CommonContainer", "Поделиться"));
  connect(shareLower, &QToolButton::clicked, this,
          [this] { ShareButPress(WorkspaceField::Lower); });
  lowerButtons->addWidget(shareLower);
  lowerButtons->addStretch();
  lowerRow->addLayout(lowerButtons);
  static_cast<QVBoxLayout*>(lowerColumn_->layout())->addLayout(lowerRow, 1);

#if defined(Q_OS_WIN)
  // Windows offers no share sheet.
  shareUpper->hide();
  shareLower->hide();
#endif

  // The group tab's tile with the group menu.
  if (state_.isGroupTab()) {
    groupTile_ = new QToolButton(this);
    groupTile_->setObjectName(QStringLiteral("groupTile"));
    groupTile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    groupTile_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    groupMenu_ = new GroupMenu(groupTile_);
    groupMenu_->setObjectName(QStringLiteral("groupMenu"));
    connect(groupMenu_, &QListWidget::itemClicked, this, &CommonContainer::chooseGroup);
    connect(groupMenu_, &QListWidget::itemActivated, this, &CommonContainer::chooseGroup);
    connect(groupTile_, &QToolButton::clicked, this, &CommonContainer::showGroupMenu);
    layout_->addWidget(groupTile_);
  }

  connect(upperField_, &QPlainTextEdit::textChanged, this, &CommonContainer::onUpperChanged);
  connect(lowerField_, &QPlainTextEdit::textChanged, this, &CommonContainer::onLowerChanged);
  for (QPlainTextEdit* field : {upperField_, lowerField_}) {
    field->installEventFilter(this);
    field->viewport()->installEventFilter(this);
  }

  // The texts of the state, and those that stay, in the language chosen
  // now and again after each change of it.
  i18n::retranslated(this, [this] {
    clearButton_->setAccessibleName(clearCaption());
    fastModeBox_->setText(tr("Ускоренный"));
    fastModeBox_->setAccessibleName(fastModeBox_->text());
    if (groupTile_ != nullptr) {
      groupTile_->setToolTip(tr("Выбрать группу"));
      groupTile_->setAccessibleName(tr("Текущая группа"));
      groupMenu_->setAccessibleName(tr("Выбрать группу"));
    }
    redraw();
  });
  // Once the workspace is in its window: the start-up calls.
  QTimer::singleShot(0, this, [this] { startUp(); });
}

void CommonContainer::fitClearCaption() {
  fitCaption(actionRow_, mainButton_, clearButton_);
}

void CommonContainer::setLayoutClass(LayoutClass layoutClass) {
  if (layoutClass_ == layoutClass) {
    return;
  }
  layoutClass_ = layoutClass;
  const bool wide = layoutClass == LayoutClass::Wide;
  // Wide, the action row stands below both field columns and ends where the
  // lower field ends, clear of its column of icon buttons, as the pass
  // phrase field does; narrow, it spans the window as built.
  actionRow_->layout()->setContentsMargins(0, 4, wide ? kIconButtonSize + kColumnGap : 0, 4);
  // The lower column goes beside the upper one, or back below the action
  // row and the fast-mode box; the widgets, and what they hold, stay.
  if (wide) {
    layout_->removeWidget(lowerColumn_);
    fieldsRow_->addWidget(lowerColumn_, 1);
  } else {
    fieldsRow_->removeWidget(lowerColumn_);
    layout_->insertWidget(layout_->indexOf(fastModeBox_) + 1, lowerColumn_, 1);
  }
  // The Tab key follows the reading order: both fields first when they
  // stand side by side.
  const auto named = [this](const char* name) { return findChild<QWidget*>(QLatin1String(name)); };
  QList<QWidget*> upper{upperField_, selectEncButton_, named("copyUpperButton"),
                        named("shareUpperButton"), previewButton_};
  QList<QWidget*> lower{lowerField_, selectDecButton_, named("copyLowerButton"),
                        named("shareLowerButton")};
  QList<QWidget*> middle{pasPhraseField_, mainButton_, clearButton_, fastModeBox_};
  QList<QWidget*> chain = upper;
  chain << (wide ? lower : middle) << (wide ? middle : lower);
  if (groupTile_ != nullptr) {
    chain << groupTile_;
  }
  for (int i = 1; i < chain.size(); ++i) {
    if (chain[i - 1] != nullptr && chain[i] != nullptr) {
      setTabOrder(chain[i - 1], chain[i]);
    }
  }
}

void CommonContainer::redraw() {
  redrawLabels();
  upperField_->setPlaceholderText(state_.upperHint());
  upperField_->setAccessibleDescription(state_.upperHint());
  lowerField_->setPlaceholderText(state_.lowerHint());
  lowerField_->setAccessibleDescription(state_.lowerHint());

  setLabelText(pasPhraseLabel_, state_.pasPhraseLabel());
  paintLabel(pasPhraseLabel_, palette::kGrey);
  pasPhraseField_->setPlaceholderText(state_.pasPhraseHint());
  pasPhraseField_->setAccessibleName(state_.pasPhraseLabel());
  placePasPhrase();

  const QString caption = state_.mainButtonText();
  QString shown = caption;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  mainButton_->setText(shown);
  mainButton_->setAccessibleName(caption);
  const QLatin1String arrow(state_.operation == EncOperation::OpEncrypt ? icon::kArrowDown
                                                                        : icon::kArrowUp);
  if (mainButton_->property("arrow").toString() != arrow) {
    mainButton_->setProperty("arrow", QString(arrow));
    mainButton_->setIcon(appIcon(arrow, Qt::white));
  }
  const QColor colour = state_.buttonColor();
  const QString look =
      QStringLiteral(
          "QPushButton#mainButton { background-color: %1; color: white; "
          "border: none; border-radius: 8px; padding: 8px 16px; }"
          "QPushButton#mainButton:hover { background-color: %2; }"
          "QPushButton#mainButton:pressed { background-color: %3; }"
          "QPushButton#mainButton:focus { border: 2px solid rgba(255, 255, 255, 170); "
          "padding: 6px 14px; }")
          .arg(colour.name(), colour.lighter(110).name(), colour.darker(112).name());
  if (mainButton_->styleSheet() != look) {
    mainButton_->setStyleSheet(look);
  }
  fitClearCaption();

  previewButton_->setVisible(state_.fileMode);
  fastModeBox_->setVisible(state_.showsFastMode());
  if (fastModeBox_->isChecked() != state_.fastMode) {
    fastModeBox_->setChecked(state_.fastMode);
  }

  if (groupTile_ != nullptr) {
    groupTile_->setText(tr("Текущая группа\n%1").arg(state_.selectedGroup));
    groupTile_->setAccessibleDescription(state_.selectedGroup);
  }
  drawQueue();
}

void CommonContainer::redrawLabels() {
  setLabelText(upperLabel_, state_.upperLabel());
  paintLabel(upperLabel_, upperField_->hasFocus() ? palette::kTeal : palette::kGrey);
  upperField_->setAccessibleName(state_.upperLabel());
  setLabelText(lowerLabel_, state_.lowerLabel());
  paintLabel(lowerLabel_, lowerField_->hasFocus() ? palette::kAccentOrange : palette::kGrey);
  lowerField_->setAccessibleName(state_.lowerLabel());
}

void CommonContainer::placePasPhrase() {
  const PasPhrasePlace place = state_.pasPhrasePlace();
  const int box = layout_->indexOf(pasPhraseBox_);
  if (place == PasPhrasePlace::Hidden) {
    if (box >= 0) {
      layout_->removeWidget(pasPhraseBox_);
    }
    pasPhraseBox_->hide();
    return;
  }
  const bool above = place == PasPhrasePlace::AboveActions;
  const int actions = layout_->indexOf(actionRow_);
  const bool inPlace = box >= 0 && box == (above ? actions - 1 : actions + 1);
  if (!inPlace) {
    if (box >= 0) {
      layout_->removeWidget(pasPhraseBox_);
    }
    const int row = layout_->indexOf(actionRow_);
    layout_->insertWidget(above ? row : row + 1, pasPhraseBox_);
  }
  pasPhraseBox_->show();
}

}  // namespace kelvo::app
