// What the English screen tests share: every text a user sees or a screen
// reader reads on a screen or a dialog, and those of them that are still in
// Cyrillic letters.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace kelvo::app::test {

// The app bar's back arrow: every page has it and the bar names it itself;
// it is checked with the bar, not with each page.
inline const QSet<QString> kSharedParts{QStringLiteral("backButton")};

// The texts `widget` shows or names itself by: its caption, placeholder,
// title, tool tip and accessible name and description. What the user typed
// or chose (a field's content) is the user's and is left out.
inline QStringList shownTexts(const QWidget* widget) {
  QStringList texts{widget->accessibleName(), widget->accessibleDescription(), widget->toolTip()};
  if (widget->isWindow()) {
    texts << widget->windowTitle();
  }
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    texts << label->text();
  } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    texts << button->text();
  } else if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
    texts << line->placeholderText();
  } else if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
    texts << plain->placeholderText();
  }
  texts.removeAll(QString());
  return texts;
}

// Every text of `root` and its visible widgets that holds a Cyrillic letter,
// with the widget's name, for the failure message.
inline QStringList cyrillicTexts(const QWidget* root) {
  static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
  QList<const QWidget*> widgets{root};
  for (const QWidget* child : root->findChildren<QWidget*>()) {
    widgets << child;
  }
  QStringList found;
  for (const QWidget* widget : widgets) {
    if (!widget->isVisible() || kSharedParts.contains(widget->objectName())) {
      continue;
    }
    for (const QString& text : shownTexts(widget)) {
      if (text.contains(cyrillic)) {
        found << QStringLiteral("%1 \"%2\": %3")
                     .arg(QLatin1String(widget->metaObject()->className()), widget->objectName(),
                          text);
      }
    }
  }
  return found;
}

}  // namespace kelvo::app::test
