/*
 * Finds widgets by polling the running application and sends them synthetic mouse and key events.
 * The dialog helpers share one title lookup. waitForDialog repeats it inside waitFor, and
 * answerDialog builds on that to check the text and press a button. Since waiting runs the event
 * loop, application slots execute inside these calls, so a widget pointer obtained earlier may be
 * stale afterwards.
 */
#include "app_driver.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

#include <iostream>

namespace kelvo::app::test {

// The condition is tested before the deadline, so a timeout of 0 still gives it one check, and a
// condition that comes true during the last pause counts as success.
bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired()) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

namespace {

// Titles must match exactly; with two visible dialogs of the same title, the first in Qt's list is
// returned.
QDialog* visibleDialog(const QString& title) {
  const auto widgets = QApplication::topLevelWidgets();
  for (QWidget* widget : widgets) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog != nullptr && dialog->isVisible() && dialog->windowTitle() == title) {
      return dialog;
    }
  }
  return nullptr;
}

}  // namespace

bool dialogOpen(const QString& title) {
  return visibleDialog(title) != nullptr;
}

QDialog* waitForDialog(const QString& title, int timeoutMs) {
  QDialog* found = nullptr;
  // Each poll overwrites the pointer, so after a timeout it holds the null of the last failed
  // lookup.
  waitFor([&] { return (found = visibleDialog(title)) != nullptr; }, timeoutMs);
  return found;
}

QString dialogText(QDialog* dialog) {
  // A message with data to pass on: its text, a line break and the data.
  if (dialog->findChild<QWidget*>(QStringLiteral("messageData")) != nullptr) {
    return dialog->accessibleDescription();
  }
  const auto* label = dialog->findChild<QLabel*>(QStringLiteral("messageText"));
  return label != nullptr ? label->text() : QString();
}

bool pressButton(QDialog* dialog, const QString& caption) {
  const auto buttons = dialog->findChildren<QAbstractButton*>();
  for (QAbstractButton* button : buttons) {
    if (button->isVisible() && button->text() == caption) {
      QTest::mouseClick(button, Qt::LeftButton);
      return true;
    }
  }
  return false;
}

bool answerDialog(const QString& title, const QString& caption, const QString* text) {
  QDialog* dialog = waitForDialog(title);
  if (dialog == nullptr) {
    std::cerr << "no dialog titled " << title.toStdString() << "\n";
    return false;
  }
  // Compared before the press, so a dialog with the wrong text stays open and unanswered.
  if (text != nullptr && dialogText(dialog) != *text) {
    std::cerr << "dialog " << title.toStdString() << " says \""
              << dialogText(dialog).toStdString() << "\", expected \"" << text->toStdString()
              << "\"\n";
    return false;
  }
  if (!pressButton(dialog, caption)) {
    std::cerr << "dialog " << title.toStdString() << " has no button "
              << caption.toStdString() << "\n";
    return false;
  }
  return true;
}

void typeInto(QWidget* field, const QString& text) {
  field->setFocus(Qt::MouseFocusReason);
  if (auto* line = qobject_cast<QLineEdit*>(field)) {
    line->selectAll();
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) {
    plain->selectAll();
  } else if (auto* rich = qobject_cast<QTextEdit*>(field)) {
    rich->selectAll();
  }
  // Typing replaces the selection: "abc" becomes "12". An empty text would send no keys and leave
  // "abc" in place, hence Delete.
  if (text.isEmpty()) {
    QTest::keyClick(field, Qt::Key_Delete);
  } else {
    QTest::keyClicks(field, text);
  }
}

void click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

bool activateWindowOf(QWidget* widget) {
  QWidget* window = widget->window();
  if (window->isActiveWindow()) {
    return true;
  }
  window->activateWindow();
  return QTest::qWaitForWindowActive(window);
}

}  // namespace kelvo::app::test
