/*
 * Offers a choice of password operations and handles no secret itself. A click on a tile runs
 * openChangePage with that tile's mode, which pushes a PasswordChangePage onto the Navigator found
 * from this page.
 */
#include "password_change_select_page.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "app_bar.h"
#include "page_head.h"
#include "password_change_page.h"
#include "tile_grid.h"

namespace kelvo::app {

PasswordChangeSelectPage::PasswordChangeSelectPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] = addPageHead(this, QStringLiteral("passwordChangeSelectPage"),
                                         QStringLiteral("Управление паролями"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  // Builds a click handler for one mode; the inner lambda holds the mode by value because it
  // outlives this call.
  const auto open = [this](PasChangeMode mode) { return [this, mode] { openChangePage(mode); }; };
  // Two equal columns: each tile takes about half the page's width.
  layout->addStretch();
  layout->addLayout(makeTileGrid(
      this,
      {
          {QStringLiteral("Сменить ПИН"), "tileChangePIN", open(PasChangeMode::changePIN), 0, 0},
          {QStringLiteral("Разблокировать ПИН"), "tileUnblockPIN", open(PasChangeMode::unblockPIN),
           0, 1},
          {QStringLiteral("Сменить PUK"), "tileChangePUK", open(PasChangeMode::changePUK), 1, 0},
          {QStringLiteral("Сменить пароль очистки"), "tileChangeClear",
           open(PasChangeMode::changeClear), 1, 1},
      },
      2));
  layout->addStretch();
}

QCoro::Task<void> PasswordChangeSelectPage::openChangePage(PasChangeMode mode) {
  // Without a Navigator no page is created and the click has no effect.
  if (Navigator* navigator = Navigator::of(this)) {
    // The outcome is not looked at: success and the back arrow both just return to the tiles.
    co_await navigator->push(new PasswordChangePage(mode));
  }
}

}  // namespace kelvo::app
