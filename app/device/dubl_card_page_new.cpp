/*
 * Offers three tiles that open the same dialog in different modes, with busy_ blocking a second
 * dialog while one is open. The page carries no data from one step to the next; it looks just at
 * how the dialog ended.
 */
#include "device/dubl_card_page_new.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "page_head.h"
#include "tile_grid.h"

namespace kelvo::app {

DublCardPageNew::DublCardPageNew(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("dublCardPageNew"), QStringLiteral("Резервная копия"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  layout->addStretch();
  layout->addLayout(makeTileGrid(this,
                                 {{QStringLiteral("Создать запрос\r\nдля резервирования"),
                                   "tileCreateRequest", [this] { run(DublMode::createRequest); }},
                                  {QStringLiteral("Считать данные\r\nдля резервирования"),
                                   "tileAcceptRequest", [this] { run(DublMode::acceptRequest); }},
                                  {QStringLiteral("Записать зарезервированные\r\nданные"),
                                   "tileAcceptDubl", [this] { run(DublMode::acceptDubl); }}},
                                 1));
  layout->addStretch();
}

QCoro::Task<void> DublCardPageNew::run(DublMode mode) {
  if (busy_) {
    co_return;
  }
  busy_ = true;
  const QPointer<DublCardPageNew> self(this);
  const DublDialog::Outcome outcome = co_await DublDialog::showDublDialog(this, mode);
  // The page may have been deleted while the dialog was open, so busy_ is not touched before this
  // test.
  if (!self) {
    co_return;
  }
  busy_ = false;
  // A backup written back ends the backup page's work.
  if (outcome == DublDialog::Outcome::backupWritten) {
    // The other outcomes, a cancelled dialog or a finished earlier step, leave the page open for
    // the next tile.
    closePage();
  }
}

}  // namespace kelvo::app
