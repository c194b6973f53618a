/*
 * Builds a modal message from the parts that have text, fits it to the application window whenever
 * it is shown, and reports the button pressed through a coroutine. The static entry points create
 * the dialog and pass it to answer(), which opens it, waits, reads value_ and deletes it. The
 * button handlers set value_ before calling done(), since the waiting coroutine reads it once the
 * dialog has closed. The constructor and showEvent() share the child widgets through their object
 * names, so a renamed child would silently miss its sizing.
 */
#include "message_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "app_bar.h"
#include "dialog_await.h"
#include "secret_clipboard.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// The least distance from the window's top edge; a tall app bar pushes the dialog further down, a
// short window pulls it up.
constexpr int kTopMargin = 48;
constexpr int kBelowBar = 8;
constexpr int kTextWidth = 420;
// The dialog's side margins, and the least room it leaves on each side of
// the window when the window is narrower than the dialog would be.
constexpr int kSideMargin = 24;
constexpr int kWindowRoom = 8;
// The data field shows at most this many lines before it scrolls.
constexpr int kDataLines = 12;

// Lets the data field take the height of its wrapped text (up to
// kDataLines lines) for the width it was given.
void fitDataHeight(QPlainTextEdit* field, int fieldWidth) {
  // The height is computed from font metrics rather than read from a laid-out document. With a 420
  // px field, 8 px of margins and a widest character of 12 px, usable is 400, so a 1000 px line
  // counts as (1000 + 399) / 400 = 3 rows. An empty line still counts as one.
  const QFontMetrics metrics(field->font());
  const int margins =
      2 * field->frameWidth() + static_cast<int>(2 * field->document()->documentMargin());
  // Characters are never split: a line holds what fits less one character.
  const int usable = std::max(1, fieldWidth - margins - metrics.maxWidth());
  int lines = 0;
  for (const QString& line : field->toPlainText().split(QLatin1Char('\n'))) {
    lines += std::max(1, (metrics.horizontalAdvance(line) + usable - 1) / usable);
  }
  lines = std::min(lines, kDataLines);
  field->setFixedHeight(lines * metrics.lineSpacing() + margins + 4);
}

// The application's window of a dialog, also when the parent is another
// dialog.
const QWidget* applicationWindow(const QDialog* dialog) {
  // The climb starts at the parent, not at the dialog, so a dialog without a parent gives null and
  // callers must handle that.
  const QWidget* window = dialog->parentWidget();
  while (window != nullptr && window->parentWidget() != nullptr) {
    window = window->parentWidget();
  }
  return window;
}

}  // namespace

void withoutCloseButton(QDialog* dialog) {
  // CustomizeWindowHint turns off the default title bar hints, so that the close button can really
  // be left out. setWindowFlags() hides a visible widget, so call this before the dialog is shown.
  Qt::WindowFlags flags = dialog->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  flags &= ~(Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
  dialog->setWindowFlags(flags);
}

void placeAtTopCentre(QDialog* dialog) {
  const QWidget* window = applicationWindow(dialog);
  if (window == nullptr) {
    return;
  }
  const QRect area = window->geometry();
  // The size must be settled first, because both the clamping and the centring below use it.
  dialog->adjustSize();
  // Below the shown page's app bar, so that the page's title stays
  // readable; never past the window's bottom edge when it fits at all.
  int top = kTopMargin;
  // Only a visible bar touching the window's top edge counts, which passes over the bars of hidden
  // pages. A bar 56 px high gives top = 56 + 8 = 64.
  for (const AppBar* bar : window->findChildren<AppBar*>()) {
    if (bar->isVisible() && bar->mapTo(window, QPoint(0, 0)).y() == 0) {
      top = std::max(top, bar->height() + kBelowBar);
    }
  }
  // In a window 600 px high, a 560 px dialog moves up from 64 to 40; a 700 px one would get -100
  // and is held at 0, so its title stays in view.
  top = std::max(0, std::min(top, area.height() - dialog->height()));
  dialog->move(area.x() + (area.width() - dialog->width()) / 2, area.y() + top);
}

MessageDialog::MessageDialog(QWidget* parent, const QString& title, const QString& message,
                             const QString& okText, const QString& cancelText, const QString& data)
    : QDialog(parent) {
  setObjectName(QStringLiteral("messageDialog"));
  setWindowTitle(title);
  setModal(true);
  withoutCloseButton(this);
  setAccessibleName(title);
  // The whole text, as a screen reader reads it.
  setAccessibleDescription(data.isEmpty() ? message : message + QStringLiteral("\r\n") + data);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kSideMargin, 20, kSideMargin, 16);
  layout->setSpacing(16);

  auto* titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("messageTitle"));
  titleLabel->setProperty("role", QStringLiteral("dialogTitle"));
  titleLabel->setAccessibleName(title);
  layout->addWidget(titleLabel);

  if (!message.isEmpty()) {
    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("messageText"));
    text->setWordWrap(true);
    text->setMinimumWidth(kTextWidth);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAccessibleName(message);
    layout->addWidget(text);
  }
  if (!data.isEmpty()) {
    auto* field = new QPlainTextEdit(data, this);
    field->setObjectName(QStringLiteral("messageData"));
    field->setReadOnly(true);
    field->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // A long run of digits has no spaces to break at. Breaking anywhere also fills each row, which
    // the row count in fitDataHeight() relies on.
    field->setWordWrapMode(QTextOption::WrapAnywhere);
    field->setFrameShape(QFrame::NoFrame);
    field->setMinimumWidth(kTextWidth);
    i18n::retranslated(field, [field] { field->setAccessibleName(tr("Данные для отправки")); });
    field->setBackgroundVisible(false);
    field->viewport()->setAutoFillBackground(false);
    // Tab skips the field and moves among the buttons only.
    field->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(field);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  if (!data.isEmpty()) {
    auto* copy = new QPushButton(this);
    copy->setObjectName(QStringLiteral("copyButton"));
    i18n::retranslated(copy, [copy] {
      copy->setText(tr("Копировать"));
      copy->setAccessibleName(copy->text());
    });
    // Push buttons in a dialog are auto-default, so a focused one would take over Enter; with this
    // off, OK remains the default button.
    copy->setAutoDefault(false);
    // The lambda keeps its own copy of the data, as the constructor's reference may be gone by the
    // time of the click. Copying leaves the dialog open.
    connect(copy, &QPushButton::clicked, this, [data] { copyToClipboard(data); });
    buttons->addWidget(copy);
  }
  if (!cancelText.isEmpty()) {
    auto* cancel = new QPushButton(cancelText, this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAccessibleName(cancelText);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, [this] {
      value_ = kResultCancel;
      // done() is called directly because reject() is overridden to do nothing.
      done(QDialog::Rejected);
    });
    buttons->addWidget(cancel);
  }
  auto* ok = new QPushButton(okText, this);
  ok->setObjectName(QStringLiteral("okButton"));
  ok->setAccessibleName(okText);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    value_ = kResultOk;
    done(QDialog::Accepted);
  });
  buttons->addWidget(ok);
  layout->addLayout(buttons);
  ok->setFocus();
}

void MessageDialog::showEvent(QShowEvent* event) {
  // The order below matters: widths first, then the data field's height, which depends on its
  // width, and placement last, which needs the final size.
  QDialog::showEvent(event);
  // The text narrower in a narrow window, so that the dialog stays inside it.
  const QWidget* window = applicationWindow(this);
  auto* text = findChild<QLabel*>(QStringLiteral("messageText"));
  if (window != nullptr && text != nullptr) {
    // The room left after both side margins: a 400 px window gives 400 - 2 * (24 + 8) = 336, which
    // becomes both minimum and maximum width. At 500 px the room is 436, so the minimum stays 420
    // and the label may grow.
    const int room = window->width() - 2 * (kSideMargin + kWindowRoom);
    text->setMinimumWidth(std::min(kTextWidth, room));
    text->setMaximumWidth(room < kTextWidth ? room : QWIDGETSIZE_MAX);
  }
  if (auto* field = findChild<QPlainTextEdit*>(QStringLiteral("messageData"))) {
    if (window != nullptr) {
      const int room = window->width() - 2 * (kSideMargin + kWindowRoom);
      field->setMinimumWidth(std::min(kTextWidth, room));
      // Unlike the message label, the data field never grows past kTextWidth, so the width used
      // for its height is known.
      field->setMaximumWidth(std::min(kTextWidth, room));
    } else {
      field->setMaximumWidth(kTextWidth);
    }
    fitDataHeight(field,
                  field->maximumWidth() < QWIDGETSIZE_MAX ? field->maximumWidth() : kTextWidth);
  }
  placeAtTopCentre(this);
  if (auto* ok = findChild<QPushButton*>(QStringLiteral("okButton"))) {
    ok->setFocus();
  }
}

void MessageDialog::closeEvent(QCloseEvent* event) {
  // QDialog's own handler is not called, so a close request from the window system leaves the
  // dialog open and value_ untouched.
  event->ignore();
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Accepting Escape keeps it from travelling on to the parent; other keys, such as Enter for
    // the default button, keep QDialog's handling.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QCoro::Task<QString> MessageDialog::answer(QPointer<MessageDialog> dialog) {
  co_await openAndAwait(dialog);
  // The dialog can be destroyed with its parent during the wait; the QPointer is then null and
  // must not be dereferenced.
  if (dialog.isNull()) {
    co_return kResultCancel;
  }
  // Copied out before the deletion is scheduled. An empty value means that no button set a result,
  // and counts as cancel.
  const QString value = dialog->value().isEmpty() ? kResultCancel : dialog->value();
  dialog->deleteLater();
  co_return value;
}

QCoro::Task<QString> MessageDialog::show(QWidget* parent, QString title, QString message,
                                         QString okText, QString cancelText) {
  return answer(new MessageDialog(parent, title, message, okText, cancelText));
}

QCoro::Task<QString> MessageDialog::showData(QWidget* parent, QString title, QString message,
                                             QString data, QString okText) {
  // The empty cancel text leaves out that button, so a cancel result here means the dialog ended
  // without OK.
  return answer(new MessageDialog(parent, title, message, okText, {}, data));
}

}  // namespace kelvo::app
