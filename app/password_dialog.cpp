/*
 * Asks for one of the token's secrets and has the token verify it, as a question whose answer
 * showPinValidate awaits. The mode picks the wording, whether a link is shown and which verify
 * call is made. verifyPIN connects the reader, sends a copy of the typed value and closes the
 * dialog on success; after an error the dialog stays open for another try. openLink hides the
 * dialog while a password page is open and then brings it back. busy_ blocks these actions and
 * dismissal while a token call is under way.
 */
#include "password_dialog.h"

#include <QCoreApplication>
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
#include "ui_language.h"

namespace kelvo::app {
namespace {

constexpr int kMaxLength = 255;
// This result and the next get messages of their own in verifyPIN; other non-zero results show the
// text the wire reports.
constexpr int kWrongPassword = 107;
constexpr int kBlockedPassword = 108;
// The value verifyPIN starts from: not zero, so a mode without a verify call ends as a failure.
constexpr int kBadInput = 101;

QString text(const char* source) {
  // A free function has no tr() of its own, so the context is spelled out. It has to equal the one
  // in the QT_TRANSLATE_NOOP marks, from which the strings are collected; with a mismatch the
  // lookup fails and the source text is shown.
  return QCoreApplication::translate("kelvo::app::PasswordDialog", source);
}
QString errorTitle() {
  return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Ошибка"));
}
QString okText() {
  return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "ОК"));
}

// The link under the field: the PIN dialog leads to the password screens,
// the notepad password dialog to its unblocking.
QString linkText(PasMode mode) {
  // An empty result means no link: the constructor makes no button for the PUK and wipe password
  // modes.
  switch (mode) {
    case PasMode::ModePIN:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Забыли или заблокировали ПИН?"));
    case PasMode::ModePasNote:
      return text(
          QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Забыли или заблокировали пароль?"));
    default:
      return {};
  }
}

// The field's placeholder and its error while it is empty, per value asked.
QString promptText(PasMode mode) {
  switch (mode) {
    case PasMode::ModePIN:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Введите ПИН код"));
    case PasMode::ModePUK:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Введите PUK код"));
    case PasMode::ModeClear:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Введите Пароль очистки"));
    case PasMode::ModePasNote:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Введите Пароль Блокнота"));
  }
  return {};
}

// Used when the value is confirmed with nothing typed, and again by the language binding for a
// message already on screen.
QString emptyText(PasMode mode) {
  switch (mode) {
    case PasMode::ModePIN:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Необходимо ввести ПИН код"));
    case PasMode::ModePUK:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Необходимо ввести PUK код"));
    case PasMode::ModeClear:
      return text(
          QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Необходимо ввести Пароль очистки"));
    case PasMode::ModePasNote:
      return text(
          QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Необходимо ввести Пароль Блокнота"));
  }
  return {};
}

}  // namespace

QString pasModeName(PasMode mode) {
  switch (mode) {
    case PasMode::ModePIN:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "ПИН код"));
    case PasMode::ModePUK:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "PUK код"));
    case PasMode::ModeClear:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Пароль очистки"));
    case PasMode::ModePasNote:
      return text(QT_TRANSLATE_NOOP("kelvo::app::PasswordDialog", "Пароль Блокнота"));
  }
  return {};
}

PasswordDialog::PasswordDialog(QWidget* parent, PasMode pasMode, bool shouldDisconnect)
    : QDialog(parent), pasMode_(pasMode), shouldDisconnect_(shouldDisconnect) {
  const QString name = pasModeName(pasMode);
  QVBoxLayout* layout = setUpFormDialog(this, name, "passwordDialog");
  QLabel* title = addFormTitle(this, layout, name, "passwordTitle");

  // No caption above the field: its placeholder says what to type.
  const QString prompt = promptText(pasMode);
  field_ = addFormEntry(this, layout, prompt, "passwordField", kMaxLength, true);
  field_.edit->setMinimumWidth(320);
  field_.error->setObjectName(QStringLiteral("passwordError"));

  // Stays null in the modes without a link, which the language binding has to test for.
  QPushButton* linkButton = nullptr;
  if (!linkText(pasMode).isEmpty()) {
    linkButton = new QPushButton(this);
    linkButton->setObjectName(QStringLiteral("passwordLink"));
    linkButton->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // follow the link instead of verifying.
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

  i18n::retranslated(this, [this, title, linkButton] {
    const QString name = pasModeName(pasMode_);
    setWindowTitle(name);
    setAccessibleName(name);
    title->setText(name);
    title->setAccessibleName(name);
    const QString prompt = promptText(pasMode_);
    field_.label = prompt;
    field_.edit->setAccessibleName(prompt);
    field_.edit->setPlaceholderText(prompt);
    if (linkButton != nullptr) {
      linkButton->setText(linkText(pasMode_));
      linkButton->setAccessibleName(linkButton->text());
    }
    // verifyPIN writes one kind of text here, the empty-field message, so what is shown can be
    // translated again from the mode without storing its source.
    if (!field_.error->text().isEmpty()) {
      field_.error->setText(emptyText(pasMode_));
      field_.error->setAccessibleName(field_.error->text());
    }
  });
  field_.edit->setFocus();
}

// Covers the ends that pass by reject() and verifyPIN, such as the parent window being deleted
// with the dialog still open.
PasswordDialog::~PasswordDialog() {
  field_.edit->clear();
}

// Also runs when openLink opens the dialog again, so it is placed afresh then.
void PasswordDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
}

// QDialog routes Escape and the window's close button here too, so this one check covers them as
// well as the cancel button. The text is cleared before the base call, which ends the dialog.
void PasswordDialog::reject() {
  if (busy_) {
    return;  // the token call under way decides how the dialog closes
  }
  field_.edit->clear();
  QDialog::reject();
}

// The coroutine below takes the dialog as a parameter, not a capture: parameters are copied into
// the coroutine's frame, while the lambda object and its captures are gone once this statement
// ends.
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
    // With no parent window, or none holding a navigator, the click does nothing and the dialog
    // stays up.
    Navigator* navigator = window != nullptr ? window->findChild<Navigator*>() : nullptr;
    if (navigator == nullptr) {
      co_return;
    }
    // The casts give both branches the type Page*; pointers to two different page classes have no
    // common type for the conditional operator.
    Page* page = self->pasMode_ == PasMode::ModePasNote
                     ? static_cast<Page*>(new PasswordChangePage(PasChangeMode::unblockPasNote))
                     : static_cast<Page*>(new PasswordChangeSelectPage);
    // hide() neither accepts nor rejects, so the question is still unanswered while the page is
    // open.
    self->hide();
    co_await navigator->push(page);
    // The dialog may have been destroyed along with its parent window during the wait.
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
  // Tested before the reader is touched, so an empty field costs no token call.
  if (field_.edit->text().isEmpty()) {
    field_.error->setText(emptyText(pasMode_));
    field_.error->setAccessibleName(field_.error->text());
    field_.error->show();
    co_return;
  }
  const QPointer<PasswordDialog> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // Until this is reset, reject(), openLink() and a second press return at once.
  busy_ = true;

  const bool ready = co_await checkAndReconnectReader(this, false);
  if (!self) {
    co_return;
  }
  // Nothing has been sent to the token for checking yet. After the message the field is emptied
  // and the dialog stays open for another try.
  if (!ready) {
    co_await wire->readerDisconnect();
    if (!self) {
      co_return;
    }
    co_await MessageDialog::show(this, errorTitle(), tr("Ошибка соединения с устроством"),
                                 okText());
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
  // `value` belongs to the coroutine, so it is overwritten whatever the token answered and even if
  // the dialog is gone.
  wipeText(value);
  if (shouldDisconnect_) {
    co_await wire->readerDisconnect();
  }
  if (!self) {
    co_return;
  }

  // With shouldDisconnect_ false the reader is left connected after a success, so the caller can
  // go on using it; the failure paths below disconnect whatever the flag says.
  if (code == 0) {
    field_.edit->clear();
    busy_ = false;
    accept();
    co_return;
  }
  // Both codes empty the field and give it the focus again, so the next try starts from nothing.
  if (code == kWrongPassword || code == kBlockedPassword) {
    co_await wire->readerDisconnect();
    if (!self) {
      co_return;
    }
    const QString message = code == kWrongPassword ? tr("Неверный ПИН!") : tr("ПИН заблокирован!");
    co_await MessageDialog::show(this, errorTitle(), message, okText());
    if (!self) {
      co_return;
    }
    field_.edit->clear();
    busy_ = false;
    field_.edit->setFocus();
    co_return;
  }
  // Other failures leave the typed value in the field, so it can be sent again without retyping.
  const QString error = co_await wire->readerGetError();
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  co_await MessageDialog::show(this, errorTitle(), error, okText());
  if (self) {
    busy_ = false;
  }
}

// The dialog's parent is the window of `context`, which is also where openLink looks for the
// navigator, so a null `context` leaves the link without effect. True means the token accepted the
// value; cancelling, or a wait that ends without a result, gives false.
QCoro::Task<bool> PasswordDialog::showPinValidate(QWidget* context, PasMode pasMode,
                                                  bool shouldDisconnect) {
  QPointer<PasswordDialog> dialog =
      new PasswordDialog(context ? context->window() : nullptr, pasMode, shouldDisconnect);
  const std::optional<int> result = co_await openAndAwait(dialog);
  // Null when the parent window has already deleted the dialog. deleteLater() leaves the deletion
  // to the event loop, since this code may be resumed from inside one of the dialog's own signals.
  if (dialog) {
    dialog->deleteLater();
  }
  co_return result.has_value() && *result == QDialog::Accepted;
}

}  // namespace kelvo::app
