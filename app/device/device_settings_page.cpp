/*
 * Builds the page that shows the attached token's identity and offers duplication and wiping. The
 * identity label follows TokenStatus through its changed signal. The wipe is a coroutine that goes
 * from warning to password, empties the group cache, cleans the token, disconnects and reports.
 * busy_ spans that whole run and also blocks the duplication tile.
 */
#include "device_settings_page.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "back_keys.h"
#include "card_utils.h"
#include "dubl_card_page.h"
#include "message_dialog.h"
#include "page_head.h"
#include "page_texts.h"
#include "password_dialog.h"
#include "tile_grid.h"
#include "token_status.h"
#include "ui_language.h"

namespace kelvo::app {

DeviceSettingsPage::DeviceSettingsPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("deviceSettingsPage"), tr("Управление устройством"));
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
  // The signal reports only later changes, so the label is filled once by hand.
  showIdentity();
  // The label is the connection's context, so the connection ends with it and the captured pointer
  // is not used after that.
  connect(&TokenStatus::instance(), &TokenStatus::changed, identity, showIdentity);
  layout->addWidget(identity);

  layout->addStretch();
  layout->addLayout(
      makeTileGrid(this,
                   {{tr("Сделать дубликат"), "tileDubl", [this] { openDublPage(); }},
                    {tr("Очистить устройство"), "tileClear", [this] { clearDevice(); }}},
                   1));
  layout->addStretch();
  i18n::retranslated(this, [this, bar = bar] {
    setPageTitle(this, bar, tr("Управление устройством"));
    setTileCaption(this, "tileDubl", tr("Сделать дубликат"));
    setTileCaption(this, "tileClear", tr("Очистить устройство"));
  });
}

QCoro::Task<void> DeviceSettingsPage::openDublPage() {
  if (busy_) {
    co_return;
  }
  // Without a navigator above the page the tap does nothing.
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new DublCardPage);
  }
}

QCoro::Task<void> DeviceSettingsPage::clearDevice() {
  if (busy_) {
    co_return;
  }
  // Set before the first co_await, so a second tap during the dialogs returns at the top. Every
  // early exit with the page still alive must clear it, or both tiles stay dead.
  busy_ = true;
  // The page can be destroyed while the coroutine waits. Members may be touched after a co_await
  // only once this pointer has been checked.
  const QPointer<DeviceSettingsPage> self(this);
  const QString ok = tr("ОК");
  const QString answer = co_await MessageDialog::show(
      this, tr("Предупреждение"),
      tr("Внимание! Все ключи и группы будут удалены. Расшифрование ранее "
         "зашифрованных сообщений с помощью данного экземпляра КЕЛВО будет "
         "невозможно!\r\nНажмите 'ОК' для подтверждения действия."),
      ok, tr("Отмена"));
  if (!self) {
    co_return;
  }
  if (answer != kResultOk) {
    busy_ = false;
    co_return;
  }
  const bool verified = co_await showPinValidate(this, PasMode::ModeClear, false);
  if (!self) {
    co_return;
  }
  // A refused password leaves before the cached list is emptied and before readerCleanCard is
  // called.
  if (!verified) {
    busy_ = false;
    co_return;
  }
  // Emptied first: whatever the wipe does, the cached list can no longer
  // be trusted.
  ClearGroupList();
  // The coroutine holds its own pointer, so renewCardWire cannot destroy the client between these
  // calls.
  const std::shared_ptr<client::CardWire> wire = cardWire();
  const qint64 code = co_await wire->readerCleanCard();
  QString text;
  QString title;
  if (code != 0) {
    title = tr("Ошибка");
    text = co_await wire->readerGetError();
  } else {
    title = tr("Сообщение");
    text = tr("Все данные с КЕЛВО удалены");
  }
  co_await wire->readerDisconnect();
  // Checked only now because the token calls need the client and local texts, not the page. The
  // disconnect therefore runs even when the page closed during the wipe.
  if (!self) {
    co_return;
  }
  co_await MessageDialog::show(this, title, text, ok);
  if (self) {
    busy_ = false;
  }
}

}  // namespace kelvo::app
