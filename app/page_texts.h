// Setting a text again on the widgets the shared page and form helpers
// made (addPageHead, makeTileGrid, addFormField), so that a page's or a
// dialog's language binding can give them the texts of the language chosen
// now. (The "Отмена" / "ОК" row of addFormButtons follows the language by
// itself.)
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include "app_bar.h"
#include "dialog_form.h"

namespace kelvo::app {

// The title of a page made by addPageHead: the bar's title line and the
// page's accessible name.
inline void setPageTitle(QWidget* page, AppBar* bar, const QString& title) {
  page->setAccessibleName(title);
  bar->setTitle(title);
}

// The caption of the tile named `objectName` that makeTileGrid made.
inline void setTileCaption(QWidget* owner, const char* objectName, const QString& caption) {
  if (auto* tile = owner->findChild<QPushButton*>(QLatin1String(objectName))) {
    tile->setText(caption);
    tile->setAccessibleName(caption);
  }
}

// The caption of a field made by addFormField or addFormEntry (its label
// above it when it has one, its accessible name and the label the form
// keeps).
inline void setFieldCaption(FormField& field, const QString& caption) {
  if (field.edit == nullptr) {
    return;
  }
  field.label = caption;
  field.edit->setAccessibleName(caption);
  if (field.caption != nullptr) {
    field.caption->setText(caption);
  }
}

// Shows the problem `source` (marked for translation in `context`) under
// the field, in the language chosen now, and keeps its source with the
// error line so that retranslateFieldErrors can show it again in another.
inline void showFieldProblem(const FormField& field, const char* context, const char* source) {
  field.error->setProperty("problemContext", QByteArray(context));
  field.error->setProperty("problemSource", QByteArray(source));
  showFormFieldError(field, QCoreApplication::translate(context, source));
}

// The error lines under `owner` that showFieldProblem filled, in the
// language chosen now.
inline void retranslateFieldErrors(QWidget* owner) {
  for (QLabel* label : owner->findChildren<QLabel*>()) {
    const QByteArray source = label->property("problemSource").toByteArray();
    if (!source.isEmpty()) {
      const QByteArray context = label->property("problemContext").toByteArray();
      label->setText(QCoreApplication::translate(context.constData(), source.constData()));
    }
  }
}

// The title of a form dialog made by setUpFormDialog, with its title line
// (addFormTitle) when it has one.
inline void setFormTitle(QDialog* dialog, QLabel* heading, const QString& title) {
  dialog->setWindowTitle(title);
  dialog->setAccessibleName(title);
  if (heading != nullptr) {
    heading->setText(title);
  }
}

}  // namespace kelvo::app
