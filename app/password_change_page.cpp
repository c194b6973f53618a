/*
 * Runs the form that replaces or unblocks one of the token's secrets. A PasChangeMode goes through
 * secretsOf to a pair of secrets, and the captions, hints and field messages are built from that
 * pair. The constructor lays out three fields with addField and leaves their wording to a language
 * binding. PasswordChangeButPress then validates the fields, connects the reader, sends the one
 * command for the mode, disconnects and shows the outcome. busy_ covers that run, and a QPointer
 * is tested after the waits because the page can be destroyed during one.
 */
#include "password_change_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "card_utils.h"
#include "message_dialog.h"
#include "our_gradient_button.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

// Passed to setMaxLength, which cuts longer input. The first field accepts more than the two for
// the new value: a secret of 128 characters can be typed as the current one but not chosen as the
// new one.
constexpr int kCurrentMaxLength = 255;
constexpr int kNewMaxLength = 127;

// The secrets the page changes.
enum class Secret { Pin, Puk, Clear, Note };

// A secret's name as a field's caption.
QString captionOf(Secret secret) {
  switch (secret) {
    case Secret::Pin:
      return PasswordChangePage::tr("ПИН");
    case Secret::Puk:
      return PasswordChangePage::tr("PUK");
    case Secret::Clear:
      return PasswordChangePage::tr("Пароль очистки");
    case Secret::Note:
      return PasswordChangePage::tr("Пароль Блокнота");
  }
  // Reached by a value outside the enumerators. The switch has no default, so a compiler can warn
  // when a new enumerator is left out.
  return {};
}

// A secret's name inside a sentence (the same in Russian).
QString wordOf(Secret secret) {
  // The second argument of tr is a disambiguation: it gives the same source text a separate
  // translation entry, so a language can use another case or capitalisation here than in a
  // caption.
  switch (secret) {
    case Secret::Pin:
      return PasswordChangePage::tr("ПИН", "inside a sentence");
    case Secret::Puk:
      return PasswordChangePage::tr("PUK", "inside a sentence");
    case Secret::Clear:
      return PasswordChangePage::tr("Пароль очистки", "inside a sentence");
    case Secret::Note:
      return PasswordChangePage::tr("Пароль Блокнота", "inside a sentence");
  }
  return {};
}

// The secret the token checks first, and the one that gets the new value.
std::pair<Secret, Secret> secretsOf(PasChangeMode mode) {
  // The two differ for the unblocking modes. unblockPIN gives {Puk, Pin}, so the first field is
  // captioned "PUK" while the new value's hint becomes "Новый ПИН".
  switch (mode) {
    case PasChangeMode::changePIN:
      return {Secret::Pin, Secret::Pin};
    case PasChangeMode::changePUK:
      return {Secret::Puk, Secret::Puk};
    case PasChangeMode::unblockPIN:
      return {Secret::Puk, Secret::Pin};
    case PasChangeMode::changeClear:
      return {Secret::Clear, Secret::Clear};
    case PasChangeMode::changePasNote:
      return {Secret::Note, Secret::Note};
    case PasChangeMode::unblockPasNote:
      return {Secret::Puk, Secret::Note};
  }
  return {Secret::Pin, Secret::Pin};
}

// A copy of a field's text in storage of its own, so that it can be
// overwritten after use without touching the field.
QString ownCopy(const QString& text) {
  // QString is implicitly shared, so a plain copy would point at the field's own buffer; building
  // from a pointer and a length allocates new characters.
  return QString(text.constData(), text.size());
}

// An empty text hides the label, so the same call both shows a message and takes it away.
void showError(QLabel* label, const QString& text) {
  label->setText(text);
  label->setAccessibleName(text);
  label->setVisible(!text.isEmpty());
}

}  // namespace

// The names and the hint come from the pair of secrets, the title and the success text from the
// mode itself. The result holds text that is already translated, so it has to be built again after
// a language change.
PasChangeTexts pasChangeTexts(PasChangeMode mode) {
  const auto [current, fresh] = secretsOf(mode);
  PasChangeTexts texts;
  texts.currentName = captionOf(current);
  texts.newName = captionOf(fresh);
  texts.newHint = PasswordChangePage::tr("Новый %1").arg(wordOf(fresh));
  switch (mode) {
    case PasChangeMode::changePIN:
      texts.title = PasswordChangePage::tr("Сменить ПИН");
      texts.successText = PasswordChangePage::tr("Новый ПИН успешно установлен!");
      break;
    case PasChangeMode::changePUK:
      texts.title = PasswordChangePage::tr("Сменить PUK");
      texts.successText = PasswordChangePage::tr("Новый PUK успешно установлен!");
      break;
    case PasChangeMode::unblockPIN:
      texts.title = PasswordChangePage::tr("Разблокировать ПИН");
      texts.successText =
          PasswordChangePage::tr("ПИН разблокирован и новое значение успешно установлено!");
      break;
    case PasChangeMode::changeClear:
      texts.title = captionOf(Secret::Clear);
      texts.successText = PasswordChangePage::tr("Пароль очистки успешно установлен!");
      break;
    case PasChangeMode::changePasNote:
      texts.title = PasswordChangePage::tr("Сменить пароль Блокнота");
      texts.successText = PasswordChangePage::tr("Пароль Блокнота успешно установлен!");
      break;
    case PasChangeMode::unblockPasNote:
      texts.title = PasswordChangePage::tr("Разблокировать пароль Блокнота");
      texts.successText = PasswordChangePage::tr(
          "Пароль Блокнота разблокирован и новое значение успешно установлено!");
      break;
  }
  return texts;
}

// The three checks are independent, so several messages can come back at once; whether the current
// secret is right is left to the token. With a current value typed, fresh "1234" and repeat "123"
// set just the repeat message, while an empty fresh and repeat "123" set both the fresh and the
// repeat message.
PasChangeErrors checkPasChangeFields(PasChangeMode mode, const QString& current,
                                     const QString& fresh, const QString& repeat) {
  const auto [currentSecret, freshSecret] = secretsOf(mode);
  PasChangeErrors errors;
  if (current.isEmpty()) {
    errors.current = PasswordChangePage::tr("Необходимо ввести %1").arg(wordOf(currentSecret));
  }
  if (fresh.isEmpty()) {
    errors.fresh = PasswordChangePage::tr("Необходимо ввести новый %1").arg(wordOf(freshSecret));
  }
  // Emptiness is tested before equality, so two empty fields ask for input instead of counting as
  // a matching pair.
  if (repeat.isEmpty()) {
    errors.repeat =
        PasswordChangePage::tr("Необходимо повторно ввести новый %1").arg(wordOf(freshSecret));
  } else if (repeat != fresh) {
    errors.repeat = PasswordChangePage::tr("Введённые значения нового %1 не совпадают")
                        .arg(wordOf(freshSecret));
  }
  return errors;
}

PasswordChangePage::PasswordChangePage(PasChangeMode mode, QWidget* parent)
    : Page(parent), mode_(mode), texts_(pasChangeTexts(mode)) {
  setObjectName(QStringLiteral("passwordChangePage"));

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

  current_ = addField(form, "currentField", kCurrentMaxLength, &currentError_);
  fresh_ = addField(form, "newField", kNewMaxLength, &freshError_);
  repeat_ = addField(form, "repeatField", kNewMaxLength, &repeatError_);
  auto* button = new OurGradientButton(QStringLiteral("OK"), this);
  button->setObjectName(QStringLiteral("changeButton"));
  form->addWidget(button, 0, Qt::AlignHCenter);
  form->addStretch();

  // The returned task is not awaited: a QCoro task starts at once and runs on by itself.
  connect(button, &QPushButton::clicked, this, [this] { PasswordChangeButPress(); });
  // Enter moves on to the next field; in the last one it presses the button.
  connect(current_, &QLineEdit::returnPressed, fresh_, [this] { fresh_->setFocus(); });
  connect(fresh_, &QLineEdit::returnPressed, repeat_, [this] { repeat_->setFocus(); });
  connect(repeat_, &QLineEdit::returnPressed, this, [this] { PasswordChangeButPress(); });

  // addField leaves the captions and hints blank, so their wording comes from here. texts_ is
  // replaced as well, which makes the later success message follow the language too.
  i18n::retranslated(this, [this, bar] {
    texts_ = pasChangeTexts(mode_);
    setAccessibleName(texts_.title);
    bar->setTitle(texts_.title);
    const std::pair<QLineEdit*, std::pair<QString, QString>> fields[] = {
        {current_, {texts_.currentName, texts_.currentName}},
        {fresh_, {texts_.newHint, texts_.newHint}},
        {repeat_, {tr("Повторите ввод"), texts_.newHint}},
    };
    for (const auto& [field, texts] : fields) {
      const auto& [label, hint] = texts;
      // The caption is found by the name addField gave it, the field's name plus "Label":
      // "newField" leads to "newFieldLabel". Changing the suffix in one place alone would leave
      // the captions blank.
      if (auto* caption = findChild<QLabel*>(field->objectName() + QStringLiteral("Label"))) {
        caption->setText(label);
        caption->setAccessibleName(label);
      }
      field->setPlaceholderText(hint);
      field->setAccessibleName(label);
      field->setAccessibleDescription(hint);
    }
    // The messages shown under the fields, said again in the new language.
    const PasChangeErrors errors =
        checkPasChangeFields(mode_, current_->text(), fresh_->text(), repeat_->text());
    const std::pair<QLabel*, QString> shown[] = {{currentError_, errors.current},
                                                 {freshError_, errors.fresh},
                                                 {repeatError_, errors.repeat}};
    for (const auto& [label, text] : shown) {
      // isVisibleTo(this) tells whether the label itself is shown, even while the page is hidden.
      // Hidden labels are skipped, so that a language change does not bring up complaints about
      // fields the user has not submitted yet.
      if (label->isVisibleTo(this)) {
        showError(label, text);
      }
    }
  });
}

// This body runs before the base class deletes the child widgets, so the field pointers are still
// valid.
PasswordChangePage::~PasswordChangePage() {
  current_->clear();
  fresh_->clear();
  repeat_->clear();
}

// Returns the field and hands its message label back through `error`, which must not be null.
// `objectName` is the stem of three names: the field's, its caption's and its message's.
QLineEdit* PasswordChangePage::addField(QVBoxLayout* form, const char* objectName, int maxLength,
                                        QLabel** error) {
  const QString name = QLatin1String(objectName);
  auto* caption = new QLabel(this);
  caption->setObjectName(name + QStringLiteral("Label"));
  caption->setProperty("role", QStringLiteral("fieldLabel"));

  auto* field = new QLineEdit(this);
  field->setObjectName(name);
  field->setEchoMode(QLineEdit::Password);
  field->setMaxLength(maxLength);
  caption->setBuddy(field);

  auto* message = new QLabel(this);
  message->setObjectName(name + QStringLiteral("Error"));
  message->setProperty("role", QStringLiteral("fieldError"));
  message->setWordWrap(true);
  message->hide();
  // textEdited fires on typing but not on setText, so a message goes as soon as the user changes
  // its own field.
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

// Writes the three labels even when the fields are valid, since an empty message is what hides one
// left from an earlier try. For example, correcting the new value removes a mismatch shown under
// the repetition on the next press.
bool PasswordChangePage::showChecks() {
  const PasChangeErrors errors =
      checkPasChangeFields(mode_, current_->text(), fresh_->text(), repeat_->text());
  showError(currentError_, errors.current);
  showError(freshError_, errors.fresh);
  showError(repeatError_, errors.repeat);
  return errors.valid();
}

QCoro::Task<void> PasswordChangePage::PasswordChangeButPress() {
  // busy_ is tested first, so a second click or Enter during a change returns without touching the
  // messages.
  if (busy_ || !showChecks()) {
    co_return;
  }
  const QPointer<PasswordChangePage> self(this);
  // The local shared_ptr keeps the wire alive for the disconnects below even when the page is
  // destroyed during a wait.
  const std::shared_ptr<client::CardWire> wire = cardWire();
  // Set before the first wait, because from there on the event loop can deliver another press.
  busy_ = true;

  const bool ready = co_await checkAndReconnectReader(this, false);
  // The disconnect is made with or without the page; busy_ is a member, so it is reset just while
  // the page exists.
  if (!ready || !self) {
    co_await wire->readerDisconnect();
    if (self) {
      busy_ = false;
    }
    co_return;
  }

  // Copied after the reader is ready, so that the copies live no longer than the token call needs
  // them.
  QString current = ownCopy(current_->text());
  QString fresh = ownCopy(fresh_->text());
  // Not zero, so a mode without a case below ends as a failure.
  qint64 code = -1;
  switch (mode_) {
    case PasChangeMode::changePIN:
      code = co_await wire->readerChangePin(current, fresh);
      break;
    case PasChangeMode::changePUK:
      code = co_await wire->readerChangePuk(current, fresh);
      break;
    // In the unblocking modes `current` holds the PUK, not the old value of the secret being set.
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
  // The copies belong to the coroutine, not to the page, so they are overwritten whatever the
  // token answered and even if the page is gone.
  wipeText(current);
  wipeText(fresh);
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }

  // Zero means success. busy_ stays set while the message is open, so the command cannot be sent a
  // second time, and is dropped just before the page closes.
  if (code == 0) {
    co_await MessageDialog::show(this, tr("Сообщение"), texts_.successText, tr("ОК"));
    if (!self) {
      co_return;
    }
    busy_ = false;
    closePage(kResultOk);
    co_return;
  }
  // After a failure the page stays open with the typed text in place, so the user can correct a
  // field and press again.
  const QString error = co_await wire->readerGetError();
  if (!self) {
    co_return;
  }
  co_await MessageDialog::show(this, tr("Ошибка"), error, tr("ОК"));
  if (self) {
    busy_ = false;
  }
}

}  // namespace kelvo::app
