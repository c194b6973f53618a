#include "progress_screen.h"

#include <qcoro/qcorotimer.h>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <chrono>

#include "message_dialog.h"
#include "ui_language.h"

namespace kelvo::app {

ProgressScreen::ProgressScreen(QWidget* parent, const QString& text) : QDialog(parent) {
  setObjectName(QStringLiteral("progressScreen"));
  setModal(true);
  withoutCloseButton(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 24, 32, 24);
  layout->setSpacing(16);
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("progressText"));
  label->setProperty("role", QStringLiteral("large"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  auto* bar = new QProgressBar(this);
  bar->setObjectName(QStringLiteral("progressBar"));
  bar->setRange(0, 0);  // busy: the operation's length is not known
  bar->setTextVisible(false);
  layout->addWidget(bar);
  i18n::retranslated(this, [this, label, bar, text] {
    const QString shown = text.isEmpty() ? tr("Операция выполняется...") : text;
    setWindowTitle(shown);
    setAccessibleName(shown);
    label->setText(shown);
    label->setAccessibleName(shown);
    bar->setAccessibleName(shown);
  });
}

void ProgressScreen::closeEvent(QCloseEvent* event) {
  // hide() sends no close event, so the handle can still take the screen down while the window's
  // close button does nothing.
  event->ignore();
}

ProgressHandle& ProgressHandle::operator=(ProgressHandle&& other) noexcept {
  if (this != &other) {
    // The screen held so far goes first; overwriting the pointer would leave it open with nothing
    // to close it.
    close();
    screen_ = std::exchange(other.screen_, {});
  }
  return *this;
}

void ProgressHandle::close() {
  if (screen_) {
    screen_->hide();
    screen_->deleteLater();
    screen_.clear();
  }
}

QCoro::Task<ProgressHandle> showProgressScreen(QWidget* context, QString text) {
  auto* screen = new ProgressScreen(context ? context->window() : nullptr, text);
  screen->open();
  ProgressHandle handle(screen);
  co_await QCoro::sleepFor(std::chrono::milliseconds(200));
  co_return handle;
}

}  // namespace kelvo::app
