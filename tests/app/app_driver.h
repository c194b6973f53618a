// Drives the application's widgets as a user would: finds dialogs by their
// title, reads their text, presses their buttons by caption, types into
// fields found by objectName, and waits for the screen to change.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>

namespace kelvo::app::test {

// Runs the event loop until `condition` holds or `timeoutMs` passes.
bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000);

// The visible dialog titled `title` (its window title), once it shows up;
// null after `timeoutMs`.
QDialog* waitForDialog(const QString& title, int timeoutMs = 15000);
// Whether a visible dialog titled `title` is open now.
bool dialogOpen(const QString& title);
// The message of a MessageDialog ("" for one without a message).
QString dialogText(QDialog* dialog);
// Presses the button whose caption is `caption` in `dialog`; false when it
// has none.
bool pressButton(QDialog* dialog, const QString& caption);
// Waits for the dialog titled `title`, checks its text when `text` is not
// null, and presses `caption`. False (with a note on stderr) otherwise.
bool answerDialog(const QString& title, const QString& caption, const QString* text = nullptr);

// The widget of type T named `name` under `root` (visible ones first).
template <typename T>
T* find(const QWidget* root, const QString& name) {
  const auto all = root->findChildren<T*>(name);
  for (T* widget : all) {
    if (widget->isVisible()) {
      return widget;
    }
  }
  return all.isEmpty() ? nullptr : all.first();
}

// The visible top-level widget of type T (a dialog) named `name`, once it
// shows up; null after `timeoutMs`.
template <typename T>
T* waitForWindowNamed(const QString& name, int timeoutMs = 15000) {
  T* found = nullptr;
  waitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* window = qobject_cast<T*>(widget);
          if (window != nullptr && window->isVisible() && window->objectName() == name) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

// Replaces the text of the line edit or text edit `field` by typing `text`
// into it with the keyboard (focus first).
void typeInto(QWidget* field, const QString& text);

// Clicks a button (or any widget) with the mouse in its centre.
void click(QWidget* widget);

// Brings the window of `widget` to the front, as a user does by working in
// it: once a dialog has gone, the offscreen platform does not hand the
// activation back by itself. False when the window does not become active.
bool activateWindowOf(QWidget* widget);

}  // namespace kelvo::app::test
