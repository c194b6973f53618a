// The NFC prompt of the client: an alert at the top centre of the screen that
// asks the user to hold the token to the device's NFC antenna, with one
// "Отмена" button that closes it with the value "Cancel"; the back gesture
// cannot close it.
//
// The client itself has no user interface. It only knows this interface;
// the screens provide the widget that implements it and hand the client a
// factory for it. Without one, the client runs its NFC steps without a
// prompt.
#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace kelvo::client {

class MessageDialog {
 public:
  // The prompt's texts in Russian, shown in the interface language:
  // translate(kContext, kTitle), or title(), text() and cancelButton().
  static constexpr char kContext[] = "MessageDialog";
  static constexpr char kTitle[] = QT_TRANSLATE_NOOP("MessageDialog", "Сообщение");
  static constexpr char kText[] =
      QT_TRANSLATE_NOOP("MessageDialog", "Поднесите вашу карту КелвоПШ к NFC антенне устройства");
  static constexpr char kCancelButton[] = QT_TRANSLATE_NOOP("MessageDialog", "Отмена");
  static QString title() { return QCoreApplication::translate(kContext, kTitle); }
  static QString text() { return QCoreApplication::translate(kContext, kText); }
  static QString cancelButton() { return QCoreApplication::translate(kContext, kCancelButton); }
  // The value the dialog closes with when its button is pressed.
  static constexpr char kCancelValue[] = "Cancel";

  virtual ~MessageDialog() = default;

  // Shows the prompt over `context` without waiting for it; `onClosed`
  // receives the value the user closed it with (kCancelValue).
  virtual void open(QObject* context, std::function<void(const QString& value)> onClosed) = 0;
  // Closes the prompt from the program's side; `onClosed` is not called.
  virtual void close() = 0;
};

using MessageDialogFactory = std::function<std::unique_ptr<MessageDialog>()>;

}  // namespace kelvo::client
