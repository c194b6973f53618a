// DublDialog: one step of the backup copy. `createRequest` makes the backup
// token's request (put on the clipboard); `acceptRequest` makes the backup
// file on the main token and saves it where the user chooses;
// `acceptDubl` writes a chosen backup file onto the backup token. Every
// field is emptied (a secret overwritten) when the dialog closes.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>

#include "dialog_form.h"

namespace kelvo::app {

enum class DublMode { createRequest, acceptRequest, acceptDubl };

class DublDialog : public QDialog {
  Q_OBJECT
 public:
  // How the dialog ended: "Отмена", "ОК" after its step ran (successfully
  // or not), or a backup written onto the token, which ends the backup
  // page's work too.
  enum class Outcome { cancelled, done, backupWritten };

  DublDialog(QWidget* parent, DublMode mode);
  ~DublDialog() override;

  DublMode mode() const { return mode_; }

  // Opens the dialog over `context` and completes once it has closed.
  static QCoro::Task<Outcome> showDublDialog(QWidget* context, DublMode mode);

 public slots:
  void done(int result) override;
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool checkFields();
  QCoro::Task<void> confirm();
  // Each step ends the dialog itself, or leaves it open for another try.
  QCoro::Task<void> createRequest();
  QCoro::Task<void> acceptRequest();
  QCoro::Task<void> acceptDubl();
  // Shows the error and closes the dialog with "ОК".
  QCoro::Task<void> failWith(QString error);
  QCoro::Task<QString> askSavePath();
  QCoro::Task<QString> askBackupFile();
  void wipeFields();

  DublMode mode_;
  FormField pin_;
  FormField puk_;
  FormField pasPhrase_;
  FormField request_;
  bool busy_ = false;
  bool backupWritten_ = false;
};

}  // namespace kelvo::app
