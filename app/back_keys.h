// The system's back action on the desktop: Escape, Alt+Left (the desktop's
// "Back") and the Back key. A page that leaves on it installs the shortcuts
// (they work wherever the focus is inside the page) and also checks key
// presses that reach the page itself.
#pragma once

#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace kelvo::app {

inline bool isBackKey(const QKeyEvent* event) {
  return (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
         event->key() == Qt::Key_Back || event->matches(QKeySequence::Back);
}

template <typename PageType>
void installBackKeys(PageType* page, void (PageType::*slot)()) {
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(QKeySequence::Back),
                                   QKeySequence(Qt::Key_Back)}) {
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, page, slot);
  }
}

}  // namespace kelvo::app
