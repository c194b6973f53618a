/*
 * Gives the group dialogs their form, buttons, error lines and closing rules, and prepares the
 * token for a call. Error texts are kept in errors_ as untranslated sources, so a language change
 * can render the visible ones again. busy_ holds the dialog open against reject(), and
 * prepareTokenCall() clears it when the session check fails.
 */
#include "group_token_dialog.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "card_utils.h"
#include "message_dialog.h"
#include "ui_language.h"

namespace kelvo::app {

GroupTokenDialog::GroupTokenDialog(QWidget* parent, const QString& title,
                                   const QByteArray& objectName)
    : QDialog(parent) {
  form_ = setUpFormDialog(this, title, objectName.constData());
  title_ = addFormTitle(this, form_, title, QByteArray(objectName + "Title").constData());
  i18n::retranslated(this, [this] {
    for (auto error = errors_.cbegin(); error != errors_.cend(); ++error) {
      if (!error.key()->isHidden()) {
        error.key()->setText(QCoreApplication::translate(kErrorContext, error.value()));
      }
    }
  });
}

FormButtons GroupTokenDialog::addButtons() {
  const FormButtons buttons = addFormButtons(this, form_);
  connect(buttons.cancel, &QPushButton::clicked, this, &GroupTokenDialog::reject);
  i18n::retranslated(this, [buttons] {
    buttons.cancel->setText(tr("Отмена"));
    buttons.cancel->setAccessibleName(buttons.cancel->text());
    buttons.ok->setText(tr("ОК"));
    buttons.ok->setAccessibleName(buttons.ok->text());
  });
  return buttons;
}

void GroupTokenDialog::setTitle(const QString& title) {
  setWindowTitle(title);
  setAccessibleName(title);
  title_->setText(title);
}

// The pointer itself is stored, not a copy of the text, so source must outlive the dialog, as a
// string literal does. A second error on the same field replaces the first.
void GroupTokenDialog::showFieldError(const FormField& field, const char* source) {
  errors_.insert(field.error, source);
  showFormFieldError(field, QCoreApplication::translate(kErrorContext, source));
}

void GroupTokenDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  if (QLineEdit* edit = firstEdit()) {
    edit->setFocus();
  }
}

void GroupTokenDialog::done(int result) {
  // QDialog's accept() and reject() both end in done(), so both outcomes pass here; wiping comes
  // first, before finished() is emitted.
  wipeFields();
  QDialog::done(result);
}

void GroupTokenDialog::reject() {
  // Escape or "Отмена" while the token works would leave the call's result
  // without a dialog to report it.
  if (!busy_) {
    QDialog::reject();
  }
}

QCoro::Task<std::optional<ProgressHandle>> GroupTokenDialog::prepareTokenCall(
    std::shared_ptr<client::CardWire> wire) {
  const QPointer<GroupTokenDialog> self(this);
  const bool ready = co_await checkAndReconnectReader(this);
  if (!ready || !self) {
    // The coroutine holds its own share of wire, so it can disconnect even without the dialog;
    // self is tested again because the dialog may go during this wait.
    co_await wire->readerDisconnect();
    if (self) {
      busy_ = false;
    }
    co_return std::optional<ProgressHandle>();
  }
  ProgressHandle progress = co_await showProgressScreen(this);
  if (!self) {
    co_await wire->readerDisconnect();
    co_return std::optional<ProgressHandle>();
  }
  co_return std::optional<ProgressHandle>(std::move(progress));
}

}  // namespace kelvo::app
