// MessageDialog: the application's modal message, placed at the top centre
// of the window. It shows the title, the message if one is given, the
// cancel button if its text is given, and the OK button, which has the
// keyboard focus. OK closes it with "OK", cancel with "Cancel"; nothing else
// closes it (not Escape, not the window's close button).
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QString>

#include "def.h"

class QLabel;
class QPushButton;

namespace kelvo::app {

class MessageDialog : public QDialog {
  Q_OBJECT
 public:
  MessageDialog(QWidget* parent, const QString& title, const QString& message,
                const QString& okText, const QString& cancelText = {});

  // "OK" or "Cancel" once it has closed.
  QString value() const { return value_; }

  // Opens a dialog over `parent`'s window and completes with "OK" or
  // "Cancel" ("Cancel" too when the window went away first).
  static QCoro::Task<QString> show(QWidget* parent, QString title, QString message,
                                   QString okText, QString cancelText = {});

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 public slots:
  void reject() override {}

 private:
  QString value_;
};

// Places a dialog at the top centre of its parent's window.
void placeAtTopCentre(QDialog* dialog);

}  // namespace kelvo::app
