/*
 * Builds the divider and the row with the two buttons at the foot of a page, and fills their texts
 * from one callback that runs again on a language change.
 */
#include "notepad/notepad_ok_cancel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "notepad/notepad_rows.h"
#include "our_gradient_button.h"
#include "ui_language.h"

namespace kelvo::app {

OkCancel addOkCancel(QWidget* page, QVBoxLayout* layout, const QString& cancelName,
                     const QString& okName) {
  auto* divider = new QFrame(page);
  divider->setProperty("role", QStringLiteral("divider"));
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  layout->addWidget(divider);
  // The row has no parent yet; addLayout() below hands it to the page's layout, while the divider
  // and both buttons belong to `page` from the start.
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(kRowSidePadding, 10, kRowSidePadding, 14);
  bottom->setSpacing(12);
  bottom->addStretch();
  auto* cancel = new OurGradientButton(QString(), page);
  cancel->setObjectName(cancelName);
  bottom->addWidget(cancel);
  auto* ok = new QPushButton(page);
  ok->setObjectName(okName);
  ok->setCursor(Qt::PointingHandCursor);
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  i18n::retranslated(ok, [cancel, ok] {
    // "Отмена" gets its text first: the size hint read below depends on that text, and "ОК" takes
    // it as its minimum size.
    cancel->setText(QCoreApplication::translate("NotepadOkCancel", "Отмена"));
    cancel->setAccessibleName(cancel->text());
    ok->setText(QCoreApplication::translate("NotepadOkCancel", "ОК"));
    ok->setAccessibleName(ok->text());
    // "ОК" as large as "Отмена" in every language.
    ok->setMinimumWidth(cancel->sizeHint().width());
    ok->setMinimumHeight(cancel->sizeHint().height());
  });
  return {cancel, ok};
}

}  // namespace kelvo::app
