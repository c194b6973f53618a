/*
 * Offers the backup steps as tiles, and each tile starts run() with its own DublMode. run() lets
 * one DublDialog work at a time and closes the page once the dialog reports that a backup was
 * written back.
 */
#include "dubl_card_page_new.h"

#include <QPointer>
#include <QVBoxLayout>

#include "app_bar.h"
#include "page_head.h"
#include "page_texts.h"
#include "tile_grid.h"
#include "ui_language.h"

namespace kelvo::app {

DublCardPageNew::DublCardPageNew(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("dublCardPageNew"), tr("Резервная копия"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  layout->addStretch();
  // The captions start empty because the retranslation callback below supplies them, keeping each
  // text in one place.
  layout->addLayout(
      makeTileGrid(this,
                   {{QString(), "tileCreateRequest", [this] { run(DublMode::createRequest); }},
                    {QString(), "tileAcceptRequest", [this] { run(DublMode::acceptRequest); }},
                    {QString(), "tileAcceptDubl", [this] { run(DublMode::acceptDubl); }}},
                   1));
  layout->addStretch();
  i18n::retranslated(this, [this, bar = bar] {
    setPageTitle(this, bar, tr("Резервная копия"));
    setTileCaption(this, "tileCreateRequest", tr("Создать запрос\r\nдля резервирования"));
    setTileCaption(this, "tileAcceptRequest", tr("Считать данные\r\nдля резервирования"));
    setTileCaption(this, "tileAcceptDubl", tr("Записать зарезервированные\r\nданные"));
  });
}

QCoro::Task<void> DublCardPageNew::run(DublMode mode) {
  if (busy_) {
    co_return;
  }
  busy_ = true;
  // The page may be gone when the dialog ends, so busy_ is touched only after this pointer is
  // checked.
  const QPointer<DublCardPageNew> self(this);
  const DublDialog::Outcome outcome = co_await DublDialog::showDublDialog(this, mode);
  if (!self) {
    co_return;
  }
  // Cleared for every outcome, so a step that was not completed can be started again from the same
  // page.
  busy_ = false;
  // A backup written back ends the backup page's work.
  if (outcome == DublDialog::Outcome::backupWritten) {
    closePage();
  }
}

}  // namespace kelvo::app
