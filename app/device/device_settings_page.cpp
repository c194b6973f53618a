#include "device/device_settings_page.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "back_keys.h"
#include "card_utils.h"
#include "device/dubl_card_page.h"
#include "message_dialog.h"
#include "page_head.h"
#include "password_dialog.h"
#include "tile_grid.h"
#include "token_status.h"

namespace kelvo::app {

DeviceSettingsPage::DeviceSettingsPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] = addPageHead(this, QStringLiteral("deviceSettingsPage"),
                                         QStringLiteral("Управление устройством"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  // The attached token, as the window's status line names it.
  auto* identity = new QLabel(this);
  identity->setObjectName(QStringLiteral("deviceIdentity"));
  identity->setWordWrap(true);
  identity->setAlignment(Qt::AlignCenter);
  identity->setTextInteractionFlags(Qt::TextSelectableByMouse);
  identity->setContentsMargins(16, 12, 16, 0);
  const auto showIdentity = [identity] {
    const TokenStatus& status = TokenStatus::instance();
    const QString line = status.line();
    identity->setText(line);
    identity->setAccessibleName(line);
    identity->setVisible(status.watched());
  };
  showIdentity();
  connect(&TokenStatus::instance(), &TokenStatus::changed, identity, showIdentity);
  layout->addWidget(identity);

  layout->addStretch();
  layout->addLayout(makeTileGrid(
      this,
      {{QStringLiteral("Сделать дубликат"), "tileDubl", [this] { openDublPage(); }},
       {QStringLiteral("Очистить устройство"), "tileClear", [this] { clearDevice(); }}},
      1));
  layout->addStretch();
}

QCoro::Task<void> DeviceSettingsPage::openDublPage() {
  if (busy_) {
    co_return;
  }
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new DublCardPage);
  }
}

QCoro::Task<void> DeviceSettingsPage::clearDevice() {
  if (busy_) {
    co_return;
  }
  busy_ = true;
  const QPointer<DeviceSettingsPage> self(this);
  const QString ok = QStringLiteral("ОК");
  const QString answer = co_await MessageDialog::show(
      this, QStringLiteral("Предупреждение"),
      QStringLiteral("Внимание! Все ключи и группы будут удалены. Расшифрование ранее "
                     "зашифрованных сообщений с помощью данного экземпляра КЕЛВО будет "
                     "невозможно!\r\nНажмите 'ОК' для подтверждения действия."),
      ok, QStringLiteral("Отмена"));
  if (!self) {
    co_return;
  }
  if (answer != QStringLiteral("OK")) {
    busy_ = false;
    co_return;
  }
  const bool verified = co_await showPinValidate(this, PasMode::ModeClear, false);
  if (!self) {
    co_return;
  }
  if (!verified) {
    busy_ = false;
    co_return;
  }
  // Emptied first: whatever the wipe does, the cached list can no longer
  // be trusted.
  ClearGroupList();
  const std::shared_ptr<client::CardWire> wire = cardWire();
  const qint64 code = co_await wire->readerCleanCard();
  QString text;
  QString title;
  if (code != 0) {
    title = QStringLiteral("Ошибка");
    text = co_await wire->readerGetError();
  } else {
    title = QStringLiteral("Сообщение");
    text = QStringLiteral("Все данные с КЕЛВО удалены");
  }
  co_await wire->readerDisconnect();
  if (!self) {
    co_return;
  }
  co_await MessageDialog::show(this, title, text, ok);
  if (self) {
    busy_ = false;
  }
}

}  // namespace kelvo::app
