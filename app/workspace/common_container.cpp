#include "common_container.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "card_utils.h"
#include "circle_progress_dialog.h"
#include "group_menu.h"
#include "icons.h"
#include "message_dialog.h"
#include "native_channel.h"
#include "output_file.h"
#include "palette.h"
#include "progress_screen.h"
#include "screen_awake.h"
#include "secret_clipboard.h"
#include "settings_store.h"
#include "theme.h"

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
constexpr int kSnackBarMs = 700;
// Below the app bar, over the top of the workspace.
constexpr int kSnackBarTop = 8;

const QString kClearCaption = QStringLiteral("Очистить все формы");
const QString kClearCaptionTwoLines = QStringLiteral("Очистить\nвсе формы");

const QString kError = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");

QString snackBarText(WorkMode mode) {
  switch (mode) {
    case WorkMode::ModeDS:
      return QStringLiteral("Режим для себя");
    case WorkMode::ModeTT:
      return QStringLiteral("Режим точка-точка");
    case WorkMode::ModeGR:
      return QStringLiteral("Режим группы");
    case WorkMode::ModeUnknown:
      break;
  }
  return {};
}

// A small icon button of the field columns. Shows its caption while its
// icon is not there.
QToolButton* iconButton(QWidget* parent, const char* name, const char* iconName,
                        const QString& caption) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(caption);
  button->setAccessibleName(caption);
  button->setText(caption);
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
void fitClearCaption(const QWidget* row, QPushButton* mainButton, QPushButton* clearButton) {
  const int spacing = std::max(0, row->layout()->spacing());
  const QString shown = clearButton->text();
  const int oneLine = clearButton->sizeHint().width() - captionWidth(clearButton, shown) +
                      captionWidth(clearButton, kClearCaption);
  const int room = row->contentsRect().width();
  const QString wanted = mainButton->sizeHint().width() + spacing + oneLine <= room
                             ? kClearCaption
                             : kClearCaptionTwoLines;
  if (shown != wanted) {
    clearButton->setText(wanted);
  }
}

// Overwrites a secret held by the flow when the flow ends, whichever way.
class WipeOnExit {
 public:
  explicit WipeOnExit(QString& text) : text_(text) {}
  ~WipeOnExit() { wipeText(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  QString& text_;
};

}  // namespace

CommonContainer::CommonContainer(WorkMode mode, QWidget* parent) : QWidget(parent), state_(mode) {
  setObjectName(QStringLiteral("commonContainer"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(16, 12, 16, 12);
  layout_->setSpacing(6);

  // The plaintext field with its column of buttons.
  upperLabel_ = fieldLabel(this, "upperLabel");
  layout_->addWidget(upperLabel_);
  auto* upperRow = new QHBoxLayout;
  upperRow->setSpacing(kColumnGap);
  upperField_ = new QPlainTextEdit(this);
  upperField_->setObjectName(QStringLiteral("upperField"));
  upperField_->setTabChangesFocus(true);
  upperRow->addWidget(upperField_, 1);
  auto* upperButtons = new QVBoxLayout;
  selectEncButton_ = iconButton(this, "selectFileEncButton", icon::kFileEncrypt,
                                QStringLiteral("Выбрать файл для зашифрования"));
  connect(selectEncButton_, &QToolButton::clicked, this,
          [this] { selectFileButPress(EncOperation::OpEncrypt); });
  upperButtons->addWidget(selectEncButton_);
  auto* copyUpper =
      iconButton(this, "copyUpperButton", icon::kCopy, QStringLiteral("Копировать всё"));
  connect(copyUpper, &QToolButton::clicked, this, [this] { copyAll(WorkspaceField::Upper); });
  upperButtons->addWidget(copyUpper);
  auto* shareUpper =
      iconButton(this, "shareUpperButton", icon::kShare, QStringLiteral("Поделиться"));
  connect(shareUpper, &QToolButton::clicked, this,
          [this] { ShareButPress(WorkspaceField::Upper); });
  upperButtons->addWidget(shareUpper);
  previewButton_ =
      iconButton(this, "previewButton", icon::kPreview, QStringLiteral("Предпросмотр файла"));
  connect(previewButton_, &QToolButton::clicked, this, [this] { viewFileButPress(); });
  upperButtons->addWidget(previewButton_);
  upperButtons->addStretch();
  upperRow->addLayout(upperButtons);
  layout_->addLayout(upperRow, 1);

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
  clearButton_ = new QPushButton(kClearCaption, actionRow_);
  clearButton_->setObjectName(QStringLiteral("clearButton"));
  clearButton_->setAccessibleName(kClearCaption);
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
  fastModeBox_ = new QCheckBox(QStringLiteral("Ускоренный"), this);
  fastModeBox_->setObjectName(QStringLiteral("fastModeBox"));
  fastModeBox_->setAccessibleName(fastModeBox_->text());
  QFont boxFont = fastModeBox_->font();
  boxFont.setPixelSize(kLabelTextSize);
  fastModeBox_->setFont(boxFont);
  connect(fastModeBox_, &QCheckBox::clicked, this,
          [this](bool checked) { onFastModeEncChanged(checked); });
  layout_->addWidget(fastModeBox_, 0, Qt::AlignLeft);

  // The ciphertext field with its column of buttons.
  lowerLabel_ = fieldLabel(this, "lowerLabel");
  layout_->addWidget(lowerLabel_);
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
  selectDecButton_ = iconButton(this, "selectFileDecButton", icon::kFileDecrypt,
                                QStringLiteral("Выбрать файл для расшифрования"));
  connect(selectDecButton_, &QToolButton::clicked, this,
          [this] { selectFileButPress(EncOperation::OpDecrypt); });
  lowerButtons->addWidget(selectDecButton_);
  auto* copyLower =
      iconButton(this, "copyLowerButton", icon::kCopy, QStringLiteral("Копировать всё"));
  connect(copyLower, &QToolButton::clicked, this, [this] { copyAll(WorkspaceField::Lower); });
  lowerButtons->addWidget(copyLower);
  auto* shareLower =
      iconButton(this, "shareLowerButton", icon::kShare, QStringLiteral("Поделиться"));
  connect(shareLower, &QToolButton::clicked, this,
          [this] { ShareButPress(WorkspaceField::Lower); });
  lowerButtons->addWidget(shareLower);
  lowerButtons->addStretch();
  lowerRow->addLayout(lowerButtons);
  layout_->addLayout(lowerRow, 1);

#if defined(Q_OS_WIN)
  // Windows offers no share sheet.
  shareUpper->hide();
  shareLower->hide();
#endif

  // The group tab's tile with the group menu.
  if (state_.isGroupTab()) {
    groupTile_ = new QToolButton(this);
    groupTile_->setObjectName(QStringLiteral("groupTile"));
    groupTile_->setToolTip(QStringLiteral("Выбрать группу"));
    groupTile_->setAccessibleName(QStringLiteral("Текущая группа"));
    groupTile_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    groupTile_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    groupMenu_ = new GroupMenu(groupTile_);
    groupMenu_->setObjectName(QStringLiteral("groupMenu"));
    groupMenu_->setAccessibleName(QStringLiteral("Выбрать группу"));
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

  redraw();
  // Once the workspace is in its window: the start-up calls.
  QTimer::singleShot(0, this, [this] { startUp(); });
}

QCoro::Task<void> CommonContainer::startUp() {
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  running_ = true;
  if (QWidget* focused = QApplication::focusWidget()) {
    if (focused->window() == window()) {
      focused->clearFocus();
    }
  }
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  if (state_.isGroupTab()) {
    // The group menu needs its entries at once.
    co_await GetGroupList(this);
    if (!self) {
      co_return;
    }
    fillGroupMenu();
  }
  running_ = false;
  startedUp_ = true;
}

void CommonContainer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!shown_) {
    shown_ = true;
    QTimer::singleShot(0, this, &CommonContainer::SnackBarFunc);
  }
}

void CommonContainer::SnackBarFunc() {
  QWidget* host = window();
  auto* notice = new QLabel(snackBarText(state_.mode), host);
  notice->setObjectName(QStringLiteral("snackBar"));
  notice->setAccessibleName(notice->text());
  notice->setAlignment(Qt::AlignCenter);
  notice->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; padding: 10px 24px; "
                                       "border-radius: 4px; }")
                            .arg(palette::kTeal.name()));
  notice->adjustSize();
  // Centred just below the app bar, where the workspace begins.
  const QPoint origin = mapTo(host, QPoint(0, 0));
  notice->move(origin.x() + (width() - notice->width()) / 2, origin.y() + kSnackBarTop);
  notice->raise();
  notice->show();
  QTimer::singleShot(kSnackBarMs, notice, [notice] {
    notice->hide();
    notice->deleteLater();
  });
}

void CommonContainer::methodUpdateChild() {
  redraw();
}

void CommonContainer::methodDeselectGroup() {
  state_.selectedGroup.clear();
  redraw();
}

bool CommonContainer::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
      if (watched == actionRow_) {
        fitClearCaption(actionRow_, mainButton_, clearButton_);
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == upperField_ || watched == lowerField_) {
        redrawLabels();
      }
      break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      if (watched == upperField_->viewport()) {
        return handleDrop(WorkspaceField::Upper, event);
      }
      if (watched == lowerField_->viewport()) {
        return handleDrop(WorkspaceField::Lower, event);
      }
      break;
    case QEvent::MouseButtonPress:
      if (watched == upperField_->viewport()) {
        state_.fieldTapped(WorkspaceField::Upper, upperField_->toPlainText());
        redraw();
      } else if (watched == lowerField_->viewport()) {
        state_.fieldTapped(WorkspaceField::Lower, lowerField_->toPlainText());
        redraw();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

// Every change the screen does not make itself is the user's: typed,
// pasted, dropped, or set by an assistive technology or another program
// through the field's accessibility interface, with or without the focus.
void CommonContainer::onUpperChanged() {
  apply(state_.upperChanged(upperField_->toPlainText(), !settingFields_));
  redraw();
}

void CommonContainer::onLowerChanged() {
  // Only a paste into the field (which has the focus for it) can have come
  // from the clipboard.
  std::optional<QString> clipboardText;
  const QClipboard* clipboard =
      lowerField_->hasFocus() ? QGuiApplication::clipboard() : nullptr;
  if (clipboard != nullptr) {
    const QString text = clipboard->text();
    if (!text.isEmpty()) {
      clipboardText = text;
    }
  }
  apply(state_.lowerChanged(lowerField_->toPlainText(), !settingFields_, clipboardText));
  redraw();
}

void CommonContainer::apply(const FieldEffect& effect) {
  const QScopedValueRollback<bool> writing(settingFields_, true);
  if (effect.emptyUpper && !upperField_->document()->isEmpty()) {
    upperField_->clear();
  }
  if (effect.emptyLower && !lowerField_->document()->isEmpty()) {
    lowerField_->clear();
  }
  if (effect.lowerText) {
    // Not inside the field's own change notification: the paste that led
    // here is still being carried out on the field's document.
    const QPointer<QPlainTextEdit> field(lowerField_);
    QTimer::singleShot(0, this, [this, field, text = *effect.lowerText] {
      if (field) {
        const QScopedValueRollback<bool> writing(settingFields_, true);
        field->setPlainText(text);
        field->moveCursor(QTextCursor::End);
      }
    });
  }
}

void CommonContainer::copyAll(WorkspaceField side) {
  const QPlainTextEdit* field = side == WorkspaceField::Upper ? upperField_ : lowerField_;
  QString text = field->toPlainText();
  const WipeOnExit wipe(text);
  if (state_.copiesAsSecret(side)) {
    copySecretToClipboard(text);
  } else {
    copyToClipboard(text);
  }
}

void CommonContainer::dropFocus() {
  for (QWidget* field :
       std::initializer_list<QWidget*>{upperField_, lowerField_, pasPhraseField_}) {
    field->clearFocus();
  }
}

void CommonContainer::ClearButPress() {
  state_.clear();
  const QScopedValueRollback<bool> writing(settingFields_, true);
  lowerField_->clear();
  upperField_->clear();
  pasPhraseField_->clear();
  redraw();
}

QCoro::Task<void> CommonContainer::ShareButPress(WorkspaceField side) {
  const QPointer<CommonContainer> self(this);
  const bool file = state_.fileMode;
  QString subject;
  if (file) {
    subject = side == WorkspaceField::Upper ? state_.encSideFile : state_.decSideFile;
  } else {
    subject = (side == WorkspaceField::Upper ? upperField_ : lowerField_)->toPlainText();
  }
  if (subject.isEmpty()) {
    co_return;
  }
  const bool shared = co_await shareResult(file ? ShareKind::File : ShareKind::Text, subject);
  if (!self || shared) {
    co_return;
  }
  co_await MessageDialog::show(
      this, kError,
      file ? QStringLiteral("Не удалось открыть папку с файлом.")
           : QStringLiteral("Не удалось передать текст почтовой программе. Скопируйте его "
                            "кнопкой «Копировать всё» и вставьте в сообщение."),
      kOk);
}

QCoro::Task<void> CommonContainer::EncryptButPress() {
  if (running_) {
    co_return;
  }
  // A file shown without a chosen file (the chooser was cancelled since)
  // cannot be processed.
  if (state_.fileMode && state_.srcFilePath.isEmpty()) {
    co_return;
  }
  co_await encryptText();
}

QCoro::Task<void> CommonContainer::encryptText() {
  const QPointer<CommonContainer> self(this);

  // 1. Nothing pending, nothing to do.
  if (state_.operation == EncOperation::OpUnknown) {
    co_return;
  }
  running_ = true;
  const auto done = qScopeGuard([self] {
    if (self) {
      self->running_ = false;
    }
  });
  // 2.
  dropFocus();
  redrawLabels();

  // The native side refuses a text with a zero character in it; say so
  // before anything is sent.
  const bool encrypting = state_.operation == EncOperation::OpEncrypt;
  const QString source =
      state_.fileMode ? QString() : (encrypting ? upperField_ : lowerField_)->toPlainText();
  if (holdsZeroCharacter(source)) {
    co_await MessageDialog::show(
        this, kError, QStringLiteral("Текст содержит нулевой символ и не может быть обработан."),
        kOk);
    co_return;
  }
  if (!state_.isGroupTab() && holdsZeroCharacter(pasPhraseField_->text())) {
    co_await MessageDialog::show(
        this, kError,
        QStringLiteral("Парольная фраза содержит нулевой символ и не может быть использована."),
        kOk);
    co_return;
  }
  if (!state_.isGroupTab() && pasPhraseTooLong(pasPhraseField_->text())) {
    co_await MessageDialog::show(
        this, kError, QStringLiteral("Слишком длинная парольная фраза: не больше 219 байт"), kOk);
    co_return;
  }

  // 3, 4: the pass phrase and the arguments; 5 to 7: the pass phrase rules
  // with the settings as they are now.
  QString fieldText = pasPhraseField_->text();
  const WipeOnExit wipeField(fieldText);
  PressPlan plan = state_.planPress(fieldText, sharedSettings());
  const WipeOnExit wipePasPhr(plan.pasPhr);

  // 5.
  if (plan.warnEmptyPasPhr) {
    const QString answer = co_await MessageDialog::show(
        this, QStringLiteral("Предупреждение"),
        QStringLiteral("Внимание!!! Парольная фраза пустая. Нажмите ОК для продолжения операции "
                       "или Отмена, если хотите ввести парольную фразу."),
        kOk, QStringLiteral("Отмена"));
    if (!self || answer != kResultOk) {
      co_return;
    }
  }
  switch (plan.outcome) {
    case PressOutcome::Nothing:
      co_return;
    case PressOutcome::StartRepetition:  // 6.1
      state_.startRepetition();
      pasPhraseField_->clear();
      redraw();
      pasPhraseField_->setFocus(Qt::OtherFocusReason);
      co_return;
    case PressOutcome::Mismatch: {  // 6.2
      co_await MessageDialog::show(this, kError,
                                   QStringLiteral("Ошибка: парольные фразы не совпадают"), kOk);
      if (!self) {
        co_return;
      }
      pasPhraseField_->clear();
      state_.dropRepetition();
      redraw();
      co_return;
    }
    case PressOutcome::NoGroup:  // 7.
      co_await MessageDialog::show(this, kError,
                                   QStringLiteral("Ошибка: не выбрана группа для операции"), kOk);
      co_return;
    case PressOutcome::Run:
      break;
  }
  if (state_.fileMode) {
    co_await encryptFileRun(plan);
  } else {
    co_await encryptTextRun(plan);
  }
}

QCoro::Task<void> CommonContainer::encryptTextRun(const PressPlan& plan) {
  const QPointer<CommonContainer> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // 8.
  const bool ready = co_await checkAndReconnectReader(this);
  if (!self || !ready) {
    co_return;
  }
  // 9.
  ProgressHandle progress = co_await showProgressScreen(this);
  if (!self) {
    co_return;
  }
  // 10.
  QString result;
  if (plan.encrypting) {
    const QString plaintext = upperField_->toPlainText();
    showInField(WorkspaceField::Lower, QString());
    const QString ciphertext =
        co_await wire->readerEncryptMes(plaintext, plan.modeNumber, plan.pasPhr, plan.groupName);
    result = ciphertext;
  } else {
    const QString ciphertext = lowerField_->toPlainText();
    showInField(WorkspaceField::Upper, QString());
    const QString plaintext =
        co_await wire->readerDecryptMes(ciphertext, plan.modeNumber, plan.pasPhr, plan.groupName);
    result = plaintext;
  }
  // 11.
  co_await wire->readerDisconnect();
  progress.close();
  if (!self) {
    co_return;
  }
  // 12.
  if (result.isEmpty()) {
    const QString text = co_await wire->readerGetError();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, kError, text, kOk);
    co_return;
  }
  // 13.
  if (plan.encrypting) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
      clipboard->setText(result);
    }
    showInField(WorkspaceField::Lower, result);
  } else {
    showInField(WorkspaceField::Upper, result);
  }
  redraw();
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
  fitClearCaption(actionRow_, mainButton_, clearButton_);

  previewButton_->setVisible(state_.fileMode);
  fastModeBox_->setVisible(state_.showsFastMode());
  if (fastModeBox_->isChecked() != state_.fastMode) {
    fastModeBox_->setChecked(state_.fastMode);
  }

  if (groupTile_ != nullptr) {
    groupTile_->setText(QStringLiteral("Текущая группа\n") + state_.selectedGroup);
    groupTile_->setAccessibleDescription(state_.selectedGroup);
  }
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

void CommonContainer::fillGroupMenu() {
  if (groupMenu_ != nullptr) {
    groupMenu_->fill(groupList());
  }
}

void CommonContainer::showGroupMenu() {
  fillGroupMenu();
  groupMenu_->popUpAt(groupTile_);
}

void CommonContainer::chooseGroup(QListWidgetItem* entry) {
  if (entry == nullptr) {
    return;
  }
  state_.selectedGroup = entry->text();
  groupMenu_->hide();
  redraw();
}

}  // namespace kelvo::app
