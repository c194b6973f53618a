// The progress screen shown while a token operation runs: a modal dialog
// with "Операция выполняется..." that neither Escape nor a click outside
// closes. The handle closes it when it goes out of scope, so every path out
// of an operation closes it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDialog>
#include <QPointer>

#include <utility>

namespace kelvo::app {

class ProgressScreen : public QDialog {
  Q_OBJECT
 public:
  // An empty `text` is "Операция выполняется..." in the interface language
  // (again after each change).
  explicit ProgressScreen(QWidget* parent, const QString& text = {});

 public slots:
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override;
};

// Owns an open progress screen; closing it (or letting it go) removes it.
class ProgressHandle {
 public:
  ProgressHandle() = default;
  explicit ProgressHandle(ProgressScreen* screen) : screen_(screen) {}
  ProgressHandle(ProgressHandle&& other) noexcept : screen_(std::exchange(other.screen_, {})) {}
  ProgressHandle& operator=(ProgressHandle&& other) noexcept;
  ~ProgressHandle() { close(); }

  void close();

 private:
  QPointer<ProgressScreen> screen_;
};

// Opens the progress screen over `context`'s window and returns once it is
// up (after 200 ms, so that it is drawn before the token calls start).
// Without a text it says "Операция выполняется..." in the interface
// language.
QCoro::Task<ProgressHandle> showProgressScreen(QWidget* context, QString text = {});

}  // namespace kelvo::app
