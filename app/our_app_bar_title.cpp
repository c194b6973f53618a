#include "our_app_bar_title.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "logos.h"
#include "theme.h"

namespace kelvo::app {
namespace {
constexpr int kLogoHeight = 25;
}

OurAppBarTitle::OurAppBarTitle(const QString& title, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("appBarTitle"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  // As high as its content: the app bar centres it in its row.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  logo_ = new QLabel(this);
  logo_->setObjectName(QStringLiteral("productLogo"));
  logo_->setAlignment(Qt::AlignCenter);
  logo_->setAccessibleName(QStringLiteral("KELVO IQ"));
  layout->addWidget(logo_);
  drawLogo();
  if (!title.isEmpty()) {
    text_ = new QLabel(title, this);
    text_->setObjectName(QStringLiteral("appBarTitleText"));
    text_->setProperty("role", QStringLiteral("appBarTitle"));
    text_->setAlignment(Qt::AlignCenter);
    text_->setAccessibleName(title);
    layout->addWidget(text_);
  }
}

void OurAppBarTitle::setTitle(const QString& title) {
  if (text_ != nullptr) {
    text_->setText(title);
    text_->setAccessibleName(title);
  }
}

void OurAppBarTitle::drawLogo() {
  // The app bar is brand blue in both themes: the logo for a dark
  // background reads on it.
  logo_->setPixmap(logoPixmap(Logo::Product, kLogoHeight, true));
}

void OurAppBarTitle::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    drawLogo();
  }
  QWidget::changeEvent(event);
}

}  // namespace kelvo::app
