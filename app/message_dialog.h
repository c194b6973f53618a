// MessageDialog: the application's modal message, placed at the top centre
// of the window. It shows the title, the message if one is given, the
// cancel button if its text is given, and the OK button, which has the
// keyboard focus. OK closes it with "OK", cancel with "Cancel"; nothing else
// closes it (not Escape, not the window's close button).
//
// A message that hands the user data to pass on (a request, an invitation,
// backup data: long runs of hex digits) shows the data below the text in a
// read-only field that breaks it anywhere, so that every digit stays inside
// the dialog, can be selected with the mouse, and a "Копировать" button
// beside "ОК" puts the data on the clipboard again.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QPointer>
#include <QString>

#include "def.h"

class QLabel;
class QPushButton;

namespace kelvo::app {

class MessageDialog : public QDialog {
  Q_OBJECT
 public:
  MessageDialog(QWidget* parent, const QString& title, const QString& message,
                const QString& okText, const QString& cancelText = {},
                const QString& data = {});

  // "OK" or "Cancel" once it has closed.
  QString value() const { return value_; }

  // Opens a dialog over `parent`'s window and completes with "OK" or
  // "Cancel" ("Cancel" too when the window went away first).
  static QCoro::Task<QString> show(QWidget* parent, QString title, QString message,
                                   QString okText, QString cancelText = {});
  // The message `message` followed by `data`, with the "Копировать" button.
  static QCoro::Task<QString> showData(QWidget* parent, QString title, QString message,
                                       QString data, QString okText);

 protected:
  // Opens `dialog`, waits until it closes and answers its result.
  static QCoro::Task<QString> answer(QPointer<MessageDialog> dialog);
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

// A dialog that only its own buttons close (it ignores Escape and the close
// event itself) does not offer the window's close button either.
void withoutCloseButton(QDialog* dialog);

}  // namespace kelvo::app
