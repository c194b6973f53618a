/*
 * Collects the PUK and PIN of two tokens and copies the first onto the second. dubl() checks the
 * fields, reads the source through AcceptDublRequest, writes through PerformDubl, and wipes the
 * data held in between before it looks at the page again. The event filter and the title signal
 * feed one BackupTapCounter, which opens the backup page. busy_ keeps a second run, or the backup
 * page, from starting while dubl() waits.
 */
#include "dubl_card_page.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "card_utils.h"
#include "dubl_card_page_new.h"
#include "dubl_routines.h"
#include "message_dialog.h"
#include "our_gradient_button.h"
#include "page_head.h"
#include "page_texts.h"
#include "ui_language.h"

namespace kelvo::app {
namespace {

constexpr int kSecretMaxLength = 255;
// Between one captioned field and the next.
constexpr int kFieldGap = 16;

// The four fields' captions; an empty field is named in its error line.
// The last error keeps the wording users of this screen have always seen.
struct FieldTexts {
  // Both texts are stored untranslated and looked up when shown, so a change of language reaches
  // them; the constants themselves are fixed at compile time.
  const char* caption;
  const char* missing;
};
constexpr FieldTexts kSrcPukTexts{
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "PUK основного КЕЛВО"),
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "Необходимо ввести PUK основного КЕЛВО")};
constexpr FieldTexts kSrcPinTexts{
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "ПИН основного КЕЛВО"),
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "Необходимо ввести ПИН основного КЕЛВО")};
constexpr FieldTexts kDstPukTexts{
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "PUK дубля КЕЛВО"),
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "Необходимо ввести PUK дубля КЕЛВО")};
constexpr FieldTexts kDstPinTexts{
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "ПИН дубля КЕЛВО"),
    QT_TRANSLATE_NOOP("kelvo::app::DublCardPage", "Необходимо ввести ПИН дубял КЕЛВО")};

}  // namespace

DublCardPage::DublCardPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("dublCardPage"), tr("Сделать дубликат"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });
  connect(bar, &AppBar::titleTapped, this, [this] {
    // The counters (title, field) go 1,0 then 1,1 then 2,1 then 2,2, and the third title tap
    // returns true and sets both back to 0. Two title taps in a row restart at 1,0.
    if (taps_.tapTitle()) {
      openBackupPage();
    }
  });

  auto* form = new QVBoxLayout;
  form->setContentsMargins(24, 24, 24, 24);
  form->setSpacing(kFieldGap);
  layout->addLayout(form);
  srcPuk_ =
      addFormField(this, form, tr(kSrcPukTexts.caption), "srcPukField", kSecretMaxLength, true);
  srcPin_ =
      addFormField(this, form, tr(kSrcPinTexts.caption), "srcPinField", kSecretMaxLength, true);
  dstPuk_ =
      addFormField(this, form, tr(kDstPukTexts.caption), "dstPukField", kSecretMaxLength, true);
  dstPin_ =
      addFormField(this, form, tr(kDstPinTexts.caption), "dstPinField", kSecretMaxLength, true);
  auto* button = new OurGradientButton(tr("OK"), this);
  button->setObjectName(QStringLiteral("dublButton"));
  i18n::retranslated(this, [this, bar = bar, button] {
    setPageTitle(this, bar, tr("Сделать дубликат"));
    setFieldCaption(srcPuk_, tr(kSrcPukTexts.caption));
    setFieldCaption(srcPin_, tr(kSrcPinTexts.caption));
    setFieldCaption(dstPuk_, tr(kDstPukTexts.caption));
    setFieldCaption(dstPin_, tr(kDstPinTexts.caption));
    button->setText(tr("OK"));
    // An error line already on display has to change language too, not just the captions.
    retranslateFieldErrors(this);
  });
  form->addWidget(button, 0, Qt::AlignHCenter);
  form->addStretch();

  // Taps count only as presses of the mouse (or a finger) on the form.
  for (QWidget* watched : {static_cast<QWidget*>(srcPuk_.edit), static_cast<QWidget*>(srcPin_.edit),
                           static_cast<QWidget*>(dstPuk_.edit), static_cast<QWidget*>(dstPin_.edit),
                           static_cast<QWidget*>(button)}) {
    watched->installEventFilter(this);
  }
  connect(button, &QPushButton::clicked, this, [this] { dubl(); });
  // Enter moves on to the next field; in the last one it presses "OK".
  connect(srcPuk_.edit, &QLineEdit::returnPressed, srcPin_.edit,
          [this] { srcPin_.edit->setFocus(); });
  connect(srcPin_.edit, &QLineEdit::returnPressed, dstPuk_.edit,
          [this] { dstPuk_.edit->setFocus(); });
  connect(dstPuk_.edit, &QLineEdit::returnPressed, dstPin_.edit,
          [this] { dstPin_.edit->setFocus(); });
  connect(dstPin_.edit, &QLineEdit::returnPressed, this, [this] { dubl(); });
  // Typing starts in the first field, and the Enter chain above leads from there to the last.
  srcPuk_.edit->setFocus();
}

DublCardPage::~DublCardPage() {
  // The fields hold PINs and PUKs, so their contents are wiped when the page goes, whichever way
  // it was closed.
  wipeFormField(srcPuk_);
  wipeFormField(srcPin_);
  wipeFormField(dstPuk_);
  wipeFormField(dstPin_);
}

bool DublCardPage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == srcPin_.edit) {
      // Only the source PIN field advances the sequence; a press on another watched widget, the
      // button included, starts it over.
      taps_.tapField();
    } else {
      taps_.reset();
    }
  }
  // The press is passed on, so counting it does not stop the field from taking focus or the button
  // from being clicked.
  return Page::eventFilter(watched, event);
}

bool DublCardPage::checkFields() {
  struct Check {
    const FormField* field;
    const char* problem;
  };
  // The order is that of the form, and the first empty field ends the check. With the source PUK
  // filled and both PINs empty, only the source PIN is reported. Nothing but emptiness is tested
  // here.
  const Check checks[] = {{&srcPuk_, kSrcPukTexts.missing},
                          {&srcPin_, kSrcPinTexts.missing},
                          {&dstPuk_, kDstPukTexts.missing},
                          {&dstPin_, kDstPinTexts.missing}};
  for (const Check& check : checks) {
    if (check.field->edit->text().isEmpty()) {
      // Takes the class name as translation context and the untranslated text, not a finished
      // string.
      showFieldProblem(*check.field, staticMetaObject.className(), check.problem);
      return false;
    }
  }
  return true;
}

QCoro::Task<void> DublCardPage::dubl() {
  // busy_ is tested first, so pressing Enter or "OK" during a run does not even redraw the field
  // errors.
  if (busy_ || !checkFields()) {
    co_return;
  }
  busy_ = true;
  const QPointer<DublCardPage> self(this);
  const QString ok = tr("ОК");
  DublRead read = co_await AcceptDublRequest(this, QString(), QString(), srcPuk_.edit->text(),
                                             srcPin_.edit->text(), true);
  // The page went away during the read. The data read from the main token lives in this coroutine,
  // so it is wiped before leaving.
  if (!self) {
    wipeText(read.dublData);
    wipeBytes(read.noteBlock);
    co_return;
  }
  QString error = read.error;
  // A null error means success, and an empty but non-null one still counts as failure. A read that
  // reports no error yet brings no data is turned into an error here, so PerformDubl never gets
  // empty duplication data.
  if (error.isNull() && read.dublData.isEmpty()) {
    error = tr("Ошибка формирования информации для дублирования.");
  }
  // The second token is touched only after a good read. The destination fields can be read because
  // the page was checked above.
  if (error.isNull()) {
    error = co_await PerformDubl(this, QString(), QString(), read.dublData, read.noteBlock,
                                 dstPuk_.edit->text(), dstPin_.edit->text(), true);
  }
  // Placed before the page check so that success, failure and a closed page all pass through the
  // wipe.
  wipeText(read.dublData);
  wipeBytes(read.noteBlock);
  if (!self) {
    co_return;
  }
  if (!error.isNull()) {
    co_await MessageDialog::show(this, tr("Ошибка"), error, ok);
    // After a failure the page stays open with its fields as they were, and clearing busy_ allows
    // another try.
    if (self) {
      busy_ = false;
    }
    co_return;
  }
  co_await MessageDialog::show(this, tr("Сообщение"), tr("Дублирование КЕЛВО успешно завершено"),
                               ok);
  if (self) {
    busy_ = false;
    // Closing comes last, after the success message was dismissed and only if the page still
    // exists.
    closePage();
  }
}

QCoro::Task<void> DublCardPage::openBackupPage() {
  if (busy_) {
    co_return;
  }
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new DublCardPageNew);
  }
}

}  // namespace kelvo::app
