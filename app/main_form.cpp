/*
 * Shows a status line with a start button and runs the connection to the token as one coroutine.
 * Pressing the button initialises the wire and calls startAppl(), which waits in turn for a single
 * device, the connection, the default-PUK warning and the PIN check, then swaps this page for
 * MainPage. running_ bars a second start during the flow, failed_ selects the status text, and
 * settings_, filled from the store after construction, is handed to the main page.
 */
#include "main_form.h"

#include <qcoro/qcorotimer.h>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

#include "about_page.h"
#include "app_bar.h"
#include "card_utils.h"
#include "main_page.h"
#include "message_dialog.h"
#include "our_gradient_button.h"
#include "password_change_page.h"
#include "password_dialog.h"
#include "progress_screen.h"
#include "settings_store.h"
#include "token_status.h"
#include "ui_language.h"

namespace kelvo::app {

QString MainForm::initialStatusText() {
  return tr("Подключите устройство КЕЛВО и нажмите кнопку 'Старт'");
}

MainForm::MainForm(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("mainForm"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(QString(), this);
  QAction* about = bar->menu()->addAction(QString());
  about->setObjectName(QStringLiteral("aboutAction"));
  connect(about, &QAction::triggered, this, [this] {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->push(new AboutApplicationPage);
    }
  });
  layout->addWidget(bar);

  auto* body = new QVBoxLayout;
  body->setContentsMargins(32, 32, 32, 32);
  body->setSpacing(32);
  body->addStretch();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("statusText"));
  status_->setProperty("role", QStringLiteral("large"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setWordWrap(true);
  body->addWidget(status_);

  auto* start = new OurGradientButton(QString(), this);
  start->setObjectName(QStringLiteral("startUsbButton"));
  connect(start, &QPushButton::clicked, this, [this] {
    // startAppl() sets running_ before its first wait, so a second click finds it set and neither
    // initialises the wire nor starts another flow.
    if (!running_) {
      cardWire()->Init(false);
      startAppl();
    }
  });
  body->addWidget(start, 0, Qt::AlignHCenter);
  body->addStretch();
  layout->addLayout(body, 1);

  i18n::retranslated(this, [this, about, start] {
    about->setText(tr("О приложении"));
    start->setText(tr("Старт с USB"));
    showStatus();
  });

  // Right after the screen is first drawn: the stored preferences.
  QTimer::singleShot(0, this, &MainForm::readSettings);
}

void MainForm::readSettings() {
  // Without a stored record settings_ keeps its defaults.
  if (const std::optional<ApplSettings> saved = getSavedSettings()) {
    settings_ = *saved;
  }
}

QString MainForm::statusText() const {
  return status_->text();
}

void MainForm::showStatus() {
  const QString text = failed_ ? tr("Не удалось подключиться к КЕЛВО. \r\nПереподключите "
                                    "устройство КЕЛВО и нажмите кнопку 'Старт'")
                               : initialStatusText();
  status_->setText(text);
  status_->setAccessibleName(text);
}

QCoro::Task<void> MainForm::startAppl() {
  const QPointer<MainForm> self(this);
  const std::shared_ptr<client::CardWire> wire = cardWire();
  running_ = true;
  ProgressHandle progress = co_await showProgressScreen(this, tr("Подключение..."));
  // The result is kept through the loop and looked at only once the one-device check passes; a
  // nonzero value then skips readerConnect() and ends in the failure text.
  qint64 result = co_await wire->readerInit();
  // Asks again after each "ОК" until the check passes; another answer closes the progress screen
  // and lets the button start anew.
  while (true) {
    const bool one = co_await wire->readerCheckOneKelvo();
    if (one) {
      break;
    }
    if (!self) {
      co_return;
    }
    const QString answer = co_await MessageDialog::show(
        this, tr("Сообщение"), tr("Подключите ровно одно устройство КЕЛВО и нажмите ОК"), tr("ОК"),
        tr("Отмена"));
    if (answer != kResultOk || !self) {
      progress.close();
      if (self) {
        running_ = false;
      }
      co_return;
    }
  }
  if (result == 0) {
    result = co_await wire->readerConnect(self);
    if (result == 0) {
      TokenStatus::instance().sessionConnected();
    }
  }
  // Read while the progress screen still shows, and even after a failed connection, where the
  // value goes unused.
  const bool defaultPuk = co_await wire->readerGetDefPUKFlag();
  progress.close();
  if (!self) {
    co_return;
  }
  running_ = false;
  if (result != 0) {
    failed_ = true;
    showStatus();
    co_return;
  }
  // Nothing is awaited since running_ was cleared, so no click can come between; the flag now
  // covers the PUK and PIN dialogs.
  running_ = true;
  if (defaultPuk) {
    const QString answer = co_await MessageDialog::show(
        this, tr("Сообщение"), tr("Установлено значение PUK по умолчанию! Смените PUK!"),
        tr("Сменить PUK"), tr("Отмена"));
    if (!self) {
      co_return;
    }
    if (answer == kResultOk) {
      Navigator* navigator = Navigator::of(this);
      if (navigator != nullptr) {
        co_await navigator->push(new PasswordChangePage(PasChangeMode::changePUK));
      }
      if (!self) {
        co_return;
      }
    }
  }
  const bool ok = co_await showPinValidate(this);
  if (!self) {
    co_return;
  }
  // A refused PIN leaves this page in place with the button working again.
  running_ = false;
  if (ok) {
    if (Navigator* navigator = Navigator::of(this)) {
      navigator->replace(new MainPage(settings_));
    }
  }
}

}  // namespace kelvo::app
