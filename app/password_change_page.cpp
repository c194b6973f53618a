/*
 * Takes a change of secret from the typed text to the token's answer. The mode selects the wording
 * through pasChangeTexts and the wire call in PasswordChangeButPress. A press runs
 * checkPasChangeFields through showChecks, connects the reader, sends the values, disconnects and
 * then reports the outcome in a dialog. busy_ is set for that whole stretch, so a page runs one
 * change at a time. The page may be destroyed during a wait, so a QPointer is tested before
 * members are used again.
 */
#include "password_change_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "card_utils.h"
#include "message_dialog.h"
#include "our_gradient_button.h"

namespace kelvo::app {
namespace {

// Both limits are applied by QLineEdit, which cuts longer input: of 130 characters pasted into the
// new value's field, the first 127 stay.
constexpr int kCurrentMaxLength = 255;
constexpr int kNewMaxLength = 127;

const QString kOk = QStringLiteral("ОК");

// A copy of a field's text in storage of its own, so that it can be
// overwritten after use without touching the field.
QString ownCopy(const QString& text) {
  // The constructor from pointer and size copies the characters; a plain QString copy would share
  // its buffer with the source.
  return QString(text.constData(), text.size());
}

// Also serves to remove a message: an empty text hides the label, so a valid field takes up no
// room for an error.
void showError(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

// The change modes name the same secret twice, while the two unblocking modes ask for the PUK
// first and name another secret as the new one. A further mode needs a case here and in
// PasswordChangeButPress.
PasChangeTexts pasChangeTexts(PasChangeMode mode) {
  const QString pin = QStringLiteral("ПИН");
  const QString puk = QStringLiteral("PUK");
  const QString clear = QStringLiteral("Пароль очистки");
  const QString note = QStringLiteral("Пароль Блокнота");
  switch (mode) {
    case PasChangeMode::changePIN:
      return {QStringLiteral("Сменить ПИН"), pin, pin,
              QStringLiteral("Новый ПИН успешно установлен!")};
    case PasChangeMode::changePUK:
      return {QStringLiteral("Сменить PUK"), puk, puk,
              QStringLiteral("Новый PUK успешно установлен!")};
    case PasChangeMode::unblockPIN:
      return {QStringLiteral("Разблокировать ПИН"), puk, pin,
              QStringLiteral("ПИН разблокирован и новое значение успешно установлено!")};
    case PasChangeMode::changeClear:
      return {clear, clear, clear, QStringLiteral("Пароль очистки успешно установлен!")};
    case PasChangeMode::changePasNote:
      return {QStringLiteral("Сменить пароль Блокнота"), note, note,
              QStringLiteral("Пароль Блокнота успешно установлен!")};
    case PasChangeMode::unblockPasNote:
      return {
          QStringLiteral("Разблокировать пароль Блокнота"), puk, note,
          QStringLiteral("Пароль Блокнота разблокирован и новое значение успешно установлено!")};
  }
  return {};
}

// The three checks are independent, so several messages can appear at once. Typing "1234", "5678"
// and "5687" sets only errors.repeat; leaving the new value empty but repeating "5" sets both
// fresh and repeat, since "5" differs from the empty text.
PasChangeErrors checkPasChangeFields(PasChangeMode mode, const QString& current,
                                     const QString& fresh, const QString& repeat) {
  const PasChangeTexts texts = pasChangeTexts(mode);
  PasChangeErrors errors;
  if (current.isEmpty()) {
    errors.current = QStringLiteral("Необходимо ввести ") + texts.currentName;
  }
  if (fresh.isEmpty()) {
    errors.fresh = QStringLiteral("Необходимо ввести новый ") + texts.newName;
  }
  if (repeat.isEmpty()) {
    errors.repeat = QStringLiteral("Необходимо повторно ввести новый ") + texts.newName;
  } else if (repeat != fresh) {
    errors.repeat = QStringLiteral("Введённые значения нового ") + texts.newName +
                    QStringLiteral(" не совпадают");
  }
  return errors;
}

PasswordChangePage::PasswordChangePage(PasChangeMode mode, QWidget* parent)
    : Page(parent), mode_(mode), texts_(pasChangeTexts(mode)) {
  setObjectName(QStringLiteral("passwordChangePage"));
  setAccessibleName(texts_.title);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(texts_.title, this);
  bar->showBackButton();
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });
  layout->addWidget(bar);

  auto* form = new QVBoxLayout;
  form->setContentsMargins(24, 24, 24, 24);
  form->setSpacing(4);
  layout->addLayout(form);

  const QString newHint = QStringLiteral("Новый ") + texts_.newName;
  // addField returns the edit and hands back its message label through the last argument.
  current_ = addField(form, "currentField", texts_.currentName, texts_.currentName,
                      kCurrentMaxLength, &currentError_);
  fresh_ = addField(form, "newField", newHint, newHint, kNewMaxLength, &freshError_);
  repeat_ = addField(form, "repeatField", QStringLiteral("Повторите ввод"), newHint, kNewMaxLength,
                     &repeatError_);
  auto* button = new OurGradientButton(QStringLiteral("OK"), this);
  button->setObjectName(QStringLiteral("changeButton"));
  form->addWidget(button, 0, Qt::AlignHCenter);
  form->addStretch();

  // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
  connect(button, &QPushButton::clicked, this, [this] { PasswordChangeButPress(); });
  // Enter moves on to the next field; in the last one it presses the button.
  connect(current_, &QLineEdit::returnPressed, fresh_, [this] { fresh_->setFocus(); });
  connect(fresh_, &QLineEdit::returnPressed, repeat_, [this] { repeat_->setFocus(); });
  connect(repeat_, &QLineEdit::returnPressed, this, [this] { PasswordChangeButPress(); });
}

// The fields are children of the page and are deleted later, by the QWidget destructor, so the
// pointers are still valid here.
PasswordChangePage::~PasswordChangePage() {
  current_->clear();
  fresh_->clear();
  repeat_->clear();
}

// Derives the names of the helper labels from the field's: "newField" gets "newFieldLabel" and
// "newFieldError".
QLineEdit* PasswordChangePage::addField(QVBoxLayout* form, const char* objectName,
                                        const QString& label, const QString& hint, int maxLength,
                                        QLabel** error) {
  const QString name = QLatin1String(objectName);
  auto* caption = new QLabel(label, this);
  caption->setObjectName(name + QStringLiteral("Label"));
  caption->setProperty("role", QStringLiteral("fieldLabel"));
  caption->setAccessibleName(label);

  auto* field = new QLineEdit(this);
  field->setObjectName(name);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(maxLength);
  field->setPlaceholderText(hint);
  field->setAccessibleName(label);
  field->setAccessibleDescription(hint);
  caption->setBuddy(field);

  auto* message = new QLabel(this);
  message->setObjectName(name + QStringLiteral("Error"));
  message->setProperty("role", QStringLiteral("fieldError"));
  message->setWordWrap(true);
  message->hide();
  // textEdited is emitted for the user's edits, not for setText() or clear(), so a message goes as
  // soon as the user corrects its field.
  connect(field, &QLineEdit::textEdited, message, [message] { showError(message, QString()); });

  form->addWidget(caption);
  form->addWidget(field);
  form->addWidget(message);
  form->addSpacing(12);
  *error = message;
  return field;
}

void PasswordChangePage::pageShown() {
  current_->setFocus();
}

// Passes all three results on, the empty ones too, so that messages from an earlier press
// disappear once their field is valid.
bool PasswordChangePage::showChecks() {
  const PasChangeErrors errors =
      checkPasChangeFields(mode_, current_->text(), fresh_->text(), repeat_->text());
  showError(currentError_, errors.current);
  showError(freshError_, errors.fresh);
  showError(repeatError_, errors.repeat);
  return errors.valid();
}

QCoro::Task<void> PasswordChangePage::PasswordChangeButPress() {
  // busy_ is tested first, so a press during a running change leaves the messages as they are.
  if (busy_ || !showChecks()) {
    co_return;
  }
  const QPointer<PasswordChangePage> self(this);
  // The coroutine holds its own reference to the wire and can still disconnect after the page is
  // gone.
  const std::shared_ptr<client::CardWire> wire = cardWire();
  busy_ = true;

  const bool ready = co_await checkAndReconnectReader(this, false);
  // The reader is disconnected in both cases, but busy_ is reset only if the page still exists.
  if (!ready || !self) {
    co_await wire->readerDisconnect();
    if (self) {
      busy_ = false;
    }
    co_return;
  }

  // Taken after the reader is ready, so these are the texts as they stand now, not those
  // showChecks saw. The calls below get separate copies that can be overwritten without changing
  // the fields.
  QString current = ownCopy(current_->text());
  QString fresh = ownCopy(fresh_->text());
  // Starts as a failure, because 0 means success below.
  qint64 code = -1;
  switch (mode_) {
    case PasChangeMode::changePIN:
      code = co_await wire->readerChangePin(current, fresh);
      break;
    case PasChangeMode::changePUK:
      code = co_await wire->readerChangePuk(current, fresh);
      break;
    case PasChangeMode::unblockPIN:
      code = co_await wire->readerUnblockPin(current, fresh);
      break;
    case PasChangeMode::changeClear:
      code = co_await wire->readerChangeClearPas(current, fresh);
      break;
    case PasChangeMode::changePasNote:
      code = co_await wire->readerChangeNotePas(current, fresh);
      break;
    case PasChangeMode::unblockPasNote:
      code = co_await wire->readerUnblockNotePas(current, fresh);
      break;
  }
  // Only locals are used up to the next test of self, so the copies are wiped and the reader
  // disconnected even if the page went during the call.
  wipeText(current);
  wipeText(fresh);
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }

  if (code == 0) {
    co_await MessageDialog::show(this, QStringLiteral("Сообщение"), texts_.successText, kOk);
    if (!self) {
      co_return;
    }
    busy_ = false;
    // Reached once the user has closed the success message.
    closePage(kResultOk);
    co_return;
  }
  const QString text = co_await wire->readerGetError();
  if (!self) {
    co_return;
  }
  // The page stays open and the fields keep their text, so the user can correct one value and
  // press again.
  co_await MessageDialog::show(this, QStringLiteral("Ошибка"), text, kOk);
  if (self) {
    busy_ = false;
  }
}

}  // namespace kelvo::app
