// GroupTokenDialog: what the group dialogs share. Each is a small modal form
// (a title line, its fields, "Отмена" / "ОК") standing at the top centre of
// the window whose "ОК" runs one token call behind the progress screen.
// While the call runs the dialog cannot be closed; whenever it closes its
// fields are emptied, a pass phrase overwritten first.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

#include "card_wire.h"
#include "dialog_await.h"
#include "dialog_form.h"
#include "progress_screen.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kelvo::app {

class GroupTokenDialog : public QDialog {
  Q_OBJECT
 public:
  // A modal dialog named `objectName` with `title` as its window title,
  // accessible name and title line (named `objectName` + "Title").
  GroupTokenDialog(QWidget* parent, const QString& title, const QByteArray& objectName);

  // The context of the texts that showFieldError() takes.
  static constexpr char kErrorContext[] = "GroupForms";

 public slots:
  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

  // Empties (and overwrites) every field of the dialog.
  virtual void wipeFields() = 0;
  // The field focused when the dialog opens, or nullptr when it has none.
  virtual QLineEdit* firstEdit() const = 0;

  // The dialog's column, below the title line, for the fields.
  QVBoxLayout* form() const { return form_; }
  // Adds the "Отмена" / "ОК" row; "Отмена" closes the dialog (unless busy).
  // Its captions follow the interface's language.
  FormButtons addButtons();

  // Sets the dialog's title: window title, accessible name and title line.
  void setTitle(const QString& title);
  // Shows `source` (a text of the context kErrorContext) under the field,
  // in the interface's language and again in the new one after a change of
  // language while it shows.
  void showFieldError(const FormField& field, const char* source);

  // Runs the session guard and puts up the progress screen before a token
  // call. Completes with the progress screen's handle, or with nothing when
  // the call must not go ahead: the guard failed (the reader disconnected
  // and busy_ cleared) or the dialog went away meanwhile (the reader
  // disconnected). After nothing the caller must not touch the dialog.
  QCoro::Task<std::optional<ProgressHandle>> prepareTokenCall(
      std::shared_ptr<client::CardWire> wire);

  // Opens a `Dialog` made from `context` and `args` and completes with true
  // when it closed with "OK"; the dialog is deleted afterwards.
  template <typename Dialog, typename... Args>
  static QCoro::Task<bool> openForResult(QWidget* context, Args... args) {
    QPointer<Dialog> dialog = new Dialog(context, args...);
    const std::optional<int> code = co_await openAndAwait(dialog);
    if (!dialog.isNull()) {
      dialog->deleteLater();
    }
    co_return code.has_value() && *code == QDialog::Accepted;
  }

  // A token call (or its outcome's message) is under way.
  bool busy_ = false;

 private:
  QVBoxLayout* form_ = nullptr;
  QLabel* title_ = nullptr;
  // The source of the text each field's error line was last given.
  QHash<QLabel*, const char*> errors_;
};

}  // namespace kelvo::app
