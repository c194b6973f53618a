/*
 * Every widget made here is a child of the page, which therefore owns it, and goes to the end of
 * the layout, so the call belongs after the page's own content has been added.
 */
#include "notepad/notepad_ok_cancel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "notepad/notepad_rows.h"
#include "our_gradient_button.h"

namespace kelvo::app {

OkCancel addOkCancel(QWidget* page, QVBoxLayout* layout, const QString& cancelName,
                     const QString& okName) {
  auto* divider = new QFrame(page);
  divider->setProperty("role", QStringLiteral("divider"));
  divider->setFrameShape(QFrame::NoFrame);
  divider->setFixedHeight(1);
  layout->addWidget(divider);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(kRowSidePadding, 10, kRowSidePadding, 14);
  bottom->setSpacing(12);
  bottom->addStretch();
  auto* cancel = new OurGradientButton(QStringLiteral("Отмена"), page);
  cancel->setObjectName(cancelName);
  bottom->addWidget(cancel);
  const QString okText = QStringLiteral("ОК");
  auto* ok = new QPushButton(okText, page);
  ok->setObjectName(okName);
  ok->setAccessibleName(okText);
  ok->setCursor(Qt::PointingHandCursor);
  // Taken from the other button's size hint once, at this moment: a later change of font or style
  // does not move the minimum.
  ok->setMinimumWidth(cancel->sizeHint().width());
  ok->setMinimumHeight(cancel->sizeHint().height());
  bottom->addWidget(ok);
  layout->addLayout(bottom);
  return {cancel, ok};
}

}  // namespace kelvo::app
