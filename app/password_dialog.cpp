/*
 * Asks for one secret, has the token verify it and turns the outcome into a bool. showPinValidate
 * creates the dialog, waits for its result and deletes it; in between, verifyPIN connects the
 * reader, sends the value and calls accept() only for code 0. Other outcomes show a message and
 * leave the dialog open for another try. busy_ is set during token work and its messages, and
 * blocks a second verification, closing through reject() and the link.
 */
#include "password_dialog.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "card_utils.h"
#include "dialog_await.h"
#include "message_dialog.h"
#include "navigator.h"
#include "password_change_page.h"
#include "password_change_select_page.h"

namespace kelvo::app {
namespace {

constexpr int kMaxLength = 255;
constexpr int kWrongPassword = 107;
constexpr int kBlockedPassword = 108;
constexpr int kBadInput = 101;

const QString kError = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");

// The link under the field: the PIN dialog leads to the password screens,
// the notepad password dialog to its unblocking.
QString linkText(PasMode mode) {
  // Modes without a link get an empty text, and the constructor then adds no link button.
  switch (mode) {
    case PasMode::ModePIN:
      return QStringLiteral("Забыли или заблокировали ПИН?");
    case PasMode::ModePasNote:
      return QStringLiteral("Забыли или заблокировали пароль?");
    default:
      return {};
  }
}

}  // namespace

QString pasModeName(PasMode mode) {
  switch (mode) {
    case PasMode::ModePIN:
      return QStringLiteral("ПИН код");
    case PasMode::ModePUK:
      return QStringLiteral("PUK код");
    case PasMode::ModeClear:
      return QStringLiteral("Пароль очистки");
    case PasMode::ModePasNote:
      return QStringLiteral("Пароль Блокнота");
  }
  return {};
}

PasswordDialog::PasswordDialog(QWidget* parent, PasMode pasMode, bool shouldDisconnect)
    : QDialog(parent), pasMode_(pasMode), shouldDisconnect_(shouldDisconnect) {
  const QString name = pasModeName(pasMode);
  QVBoxLayout* layout = setUpFormDialog(this, name, "passwordDialog");
  addFormTitle(this, layout, name, "passwordTitle")->setAccessibleName(name);

  // No caption above the field: its placeholder says what to type.
  const QString prompt = QStringLiteral("Введите ") + name;
  field_ = addFormEntry(this, layout, prompt, "passwordField", kMaxLength, true);
  field_.edit->setPlaceholderText(prompt);
  field_.edit->setMinimumWidth(320);
  field_.error->setObjectName(QStringLiteral("passwordError"));

  const QString link = linkText(pasMode);
  if (!link.isEmpty()) {
    auto* linkButton = new QPushButton(link, this);
    linkButton->setObjectName(QStringLiteral("passwordLink"));
    linkButton->setAccessibleName(link);
    linkButton->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise; this keeps Enter from
    // pressing the link instead of "ОК".
    linkButton->setAutoDefault(false);
    linkButton->setProperty("role", QStringLiteral("link"));
    linkButton->setCursor(Qt::PointingHandCursor);
    connect(linkButton, &QPushButton::clicked, this, &PasswordDialog::openLink);
    layout->addWidget(linkButton, 0, Qt::AlignLeft);
  }

  const FormButtons buttons = addFormButtons(this, layout);
  connect(buttons.cancel, &QPushButton::clicked, this, &PasswordDialog::reject);
  // "ОК" is the default button here: Enter in the field verifies the value.
  buttons.ok->setAutoDefault(true);
  buttons.ok->setDefault(true);
  connect(buttons.ok, &QPushButton::clicked, this, [this] { verifyPIN(); });

  field_.edit->setFocus();
}

// The edit is a child widget, still alive until the QDialog destructor has run.
PasswordDialog::~PasswordDialog() {
  field_.edit->clear();
}

// Runs again when openLink reopens the dialog, so it is placed anew after the page closes.
void PasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
}

// Cancel and the Escape key both arrive here, so the busy_ test holds for either.
void PasswordDialog::reject() {
  if (busy_) {
    return;  // the token call under way decides how the dialog closes
  }
  field_.edit->clear();
  QDialog::reject();
}

// The coroutine is a lambda without captures: its parameter is kept in the coroutine frame,
// whereas captures would vanish with the temporary lambda while push() is still waiting.
void PasswordDialog::openLink() {
  if (busy_) {
    return;
  }
  // The page opens over the dialog: the dialog steps aside until the page
  // closes, then comes back as it was.
  [](QPointer<PasswordDialog> self) -> QCoro::Task<void> {
    // The dialog stands over the application's window, which holds the page
    // stack.
    QWidget* window = self->parentWidget();
    // The search covers all descendants of the window. With no parent or no Navigator the link
    // does nothing and the dialog stays visible.
    Navigator* navigator = window != nullptr ? window->findChild<Navigator*>() : nullptr;
    if (navigator == nullptr) {
      co_return;
    }
    // The casts give both branches the common type that the conditional operator needs.
    Page* page = self->pasMode_ == PasMode::ModePasNote
                     ? static_cast<Page*>(new PasswordChangePage(PasChangeMode::unblockPasNote))
                     : static_cast<Page*>(new PasswordChangeSelectPage);
    // hide() sets no result and does not emit finished(), unlike reject(), so the dialog can be
    // reopened below.
    self->hide();
    co_await navigator->push(page);
    if (self) {
      self->open();
      self->field_.edit->setFocus();
    }
  }(this);
}

QCoro::Task<void> PasswordDialog::verifyPIN() {
  if (busy_) {
    co_return;
  }
  const QString name = pasModeName(pasMode_);
  // An empty field is reported in place, before the reader is touched.
  if (field_.edit->text().isEmpty()) {
    field_.error->setText(QStringLiteral("Необходимо ввести ") + name);
    field_.error->setAccessibleName(field_.error->text());
    field_.error->show();
    co_return;
  }
  const QPointer<PasswordDialog> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  busy_ = true;

  const bool ready = co_await checkAndReconnectReader(this, false);
  if (!self) {
    co_return;
  }
  // The reader could not be made ready: disconnect first, then tell the user, and empty the field
  // for a new try.
  if (!ready) {
    co_await wire->readerDisconnect();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, kError, QStringLiteral("Ошибка соединения с устроством"),
                                 kOk);
    if (!self) {
      co_return;
    }
    field_.edit->clear();
    busy_ = false;
    co_return;
  }

  // A copy in storage of its own, so that it can be overwritten after use
  // without touching the field.
  const QString typed = field_.edit->text();
  QString value(typed.constData(), typed.size());
  // Starts as an error code, so only an answer of 0 from the token can lead to accept().
  qint64 code = kBadInput;
  switch (pasMode_) {
    case PasMode::ModeClear:
      code = co_await wire->readerVerifyClear(value);
      break;
    case PasMode::ModePIN:
      code = co_await wire->readerVerifyPin(value);
      break;
    case PasMode::ModePasNote:
      code = co_await wire->readerVerifyNotePas(value);
      break;
    case PasMode::ModePUK:
      code = co_await wire->readerVerifyPUK(value);
      break;
  }
  // The copy is a local of the coroutine and is wiped as soon as the call returns, whatever the
  // code.
  wipeText(value);
  if (shouldDisconnect_) {
    co_await wire->readerDisconnect();
  }
  if (!self) {
    co_return;
  }

  if (code == 0) {
    field_.edit->clear();
    busy_ = false;
    // Gives the dialog the result Accepted, which showPinValidate turns into true.
    accept();
    co_return;
  }
  if (code == kWrongPassword || code == kBlockedPassword) {
    // Disconnects even when shouldDisconnect_ is false; that setting leaves the reader connected
    // after a success, not after a refusal.
    co_await wire->readerDisconnect();
    if (!self) {
      co_return;
    }
    const QString text = code == kWrongPassword ? QStringLiteral("Неверный ПИН!")
                                                : QStringLiteral("ПИН заблокирован!");
    co_await MessageDialog::show(this, kError, text, kOk);
    if (!self) {
      co_return;
    }
    field_.edit->clear();
    busy_ = false;
    field_.edit->setFocus();
    co_return;
  }
  // For other codes the wire supplies the text. The typed value stays in the field here, unlike
  // after a wrong or blocked password.
  const QString text = co_await wire->readerGetError();
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  co_await MessageDialog::show(this, kError, text, kOk);
  if (self) {
    busy_ = false;
  }
}

QCoro::Task<bool> PasswordDialog::showPinValidate(QWidget* context, PasMode pasMode,
                                                  bool shouldDisconnect) {
  // The parent is the top-level window of the context, where openLink looks for the Navigator. The
  // QPointer turns null if that window is destroyed along with the dialog during the wait.
  QPointer<PasswordDialog> dialog =
      new PasswordDialog(context ? context->window() : nullptr, pasMode, shouldDisconnect);
  const std::optional<int> result = co_await openAndAwait(dialog);
  if (dialog) {
    dialog->deleteLater();
  }
  // A missing result counts as not verified, just like a cancelled dialog.
  co_return result.has_value() && *result == QDialog::Accepted;
}

}  // namespace kelvo::app
