/*
 * Offers four ways into the password change screen and pushes the one chosen. A tile's click
 * handler carries its mode to openChangePage, which builds the page and waits on the navigator
 * until it closes. The tiles are created without captions; the language binding finds them by
 * object name and fills them in.
 */
#include "password_change_select_page.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "app_bar.h"
#include "page_head.h"
#include "password_change_page.h"
#include "tile_grid.h"
#include "ui_language.h"

namespace kelvo::app {

PasswordChangeSelectPage::PasswordChangeSelectPage(QWidget* parent) : Page(parent) {
  const auto [layout, bar] =
      addPageHead(this, QStringLiteral("passwordChangeSelectPage"), tr("Управление паролями"));
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });

  // Makes click handlers: the inner lambda holds its own copies of the page pointer and the mode,
  // so it stays valid after `open` goes out of scope.
  const auto open = [this](PasChangeMode mode) { return [this, mode] { openChangePage(mode); }; };
  // Two equal columns: each tile takes about half the page's width.
  layout->addStretch();
  layout->addLayout(
      makeTileGrid(this,
                   {
                       {{}, "tileChangePIN", open(PasChangeMode::changePIN), 0, 0},
                       {{}, "tileUnblockPIN", open(PasChangeMode::unblockPIN), 0, 1},
                       {{}, "tileChangePUK", open(PasChangeMode::changePUK), 1, 0},
                       {{}, "tileChangeClear", open(PasChangeMode::changeClear), 1, 1},
                   },
                   2));
  layout->addStretch();

  // `bar = bar` makes an ordinary variable of the structured binding, which a lambda cannot
  // capture by name before C++20.
  i18n::retranslated(this, [this, bar = bar] {
    setAccessibleName(tr("Управление паролями"));
    bar->setTitle(accessibleName());
    const std::pair<const char*, QString> captions[] = {
        {"tileChangePIN", tr("Сменить ПИН")},
        {"tileUnblockPIN", tr("Разблокировать ПИН")},
        {"tileChangePUK", tr("Сменить PUK")},
        {"tileChangeClear", tr("Сменить пароль очистки")},
    };
    for (const auto& [name, caption] : captions) {
      if (auto* tile = findChild<PasswordTile*>(QLatin1String(name))) {
        tile->setText(caption);
        tile->setAccessibleName(caption);
      }
    }
  });
}

QCoro::Task<void> PasswordChangeSelectPage::openChangePage(PasChangeMode mode) {
  // Without a navigator no page is created, so none is left without an owner.
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new PasswordChangePage(mode));
  }
}

}  // namespace kelvo::app
