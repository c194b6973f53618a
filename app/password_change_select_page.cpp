#include "password_change_select_page.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app_bar.h"
#include "palette.h"
#include "password_change_page.h"

namespace kelvo::app {
namespace {

constexpr int kTileHeight = 100;
constexpr int kTileTextSize = 17;
constexpr qreal kTileRadius = 8;
constexpr qreal kTileOutline = 2;
constexpr int kTileSpacing = 12;

struct TileInfo {
  const char* caption;
  const char* objectName;
  PasChangeMode mode;
  int row;
  int column;
};

const TileInfo kTiles[] = {
    {"Сменить ПИН", "tileChangePIN", PasChangeMode::changePIN, 0, 0},
    {"Разблокировать ПИН", "tileUnblockPIN", PasChangeMode::unblockPIN, 0, 1},
    {"Сменить PUK", "tileChangePUK", PasChangeMode::changePUK, 1, 0},
    {"Сменить пароль очистки", "tileChangeClear", PasChangeMode::changeClear, 1, 1},
};

}  // namespace

PasswordTile::PasswordTile(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAccessibleName(text);
  QFont big = font();
  big.setPixelSize(kTileTextSize);
  setFont(big);
  setCursor(Qt::PointingHandCursor);
  setFlat(true);
  setFixedHeight(kTileHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PasswordTile::sizeHint() const {
  return {160, kTileHeight};
}

void PasswordTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF frame =
      QRectF(rect()).adjusted(kTileOutline, kTileOutline, -kTileOutline, -kTileOutline);
  QPainterPath path;
  path.addRoundedRect(frame, kTileRadius, kTileRadius);
  QColor fill = palette().color(QPalette::Button);
  if (isDown()) {
    fill = fill.darker(115);
  } else if (underMouse()) {
    fill = fill.lighter(105);
  }
  painter.fillPath(path, fill);
  painter.setPen(QPen(palette::kTeal, hasFocus() ? kTileOutline + 1 : kTileOutline));
  painter.drawPath(path);
  painter.setPen(palette().color(QPalette::ButtonText));
  painter.setFont(font());
  painter.drawText(frame.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text());
}

PasswordChangeSelectPage::PasswordChangeSelectPage(QWidget* parent) : Page(parent) {
  setObjectName(QStringLiteral("passwordChangeSelectPage"));
  const QString title = QStringLiteral("Управление паролями");
  setAccessibleName(title);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* bar = new AppBar(title, this);
  bar->showBackButton();
  connect(bar, &AppBar::backPressed, this, [this] { closePage(); });
  layout->addWidget(bar);

  // Two equal columns: each tile takes about half the page's width.
  auto* grid = new QGridLayout;
  grid->setContentsMargins(kTileSpacing, kTileSpacing, kTileSpacing, kTileSpacing);
  grid->setSpacing(kTileSpacing);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  for (const TileInfo& info : kTiles) {
    auto* tile = new PasswordTile(QString::fromUtf8(info.caption), this);
    tile->setObjectName(QLatin1String(info.objectName));
    const PasChangeMode mode = info.mode;
    connect(tile, &QPushButton::clicked, this, [this, mode] { openChangePage(mode); });
    grid->addWidget(tile, info.row, info.column);
  }
  layout->addStretch();
  layout->addLayout(grid);
  layout->addStretch();
}

QCoro::Task<void> PasswordChangeSelectPage::openChangePage(PasChangeMode mode) {
  if (Navigator* navigator = Navigator::of(this)) {
    co_await navigator->push(new PasswordChangePage(mode));
  }
}

}  // namespace kelvo::app
