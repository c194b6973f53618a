/*
 * Draws large caption buttons and lays them out in a grid. makeTileGrid turns each TileSpec into a
 * PasswordTile owned by `owner` and returns a layout without a parent, which the caller has to
 * install. A tile paints itself from its palette, so its pressed, hovered and focused looks come
 * from paintEvent alone.
 */
#include "tile_grid.h"

#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

#include "palette.h"

namespace kelvo::app {
namespace {

constexpr int kTileSpacing = 12;
constexpr int kTileHeight = 100;
constexpr int kTileTextSize = 17;
constexpr qreal kTileRadius = 8;
constexpr qreal kTileOutline = 2;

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
  // The outline is centred on this frame and at most 3 px wide (with focus), so it reaches 1.5 px
  // outwards and stays within the 2 px inset.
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

QGridLayout* makeTileGrid(QWidget* owner, const std::vector<TileSpec>& tiles, int columns) {
  auto* grid = new QGridLayout;
  grid->setContentsMargins(kTileSpacing, kTileSpacing, kTileSpacing, kTileSpacing);
  grid->setSpacing(kTileSpacing);
  for (int column = 0; column < columns; ++column) {
    grid->setColumnStretch(column, 1);
  }
  int position = 0;
  for (const TileSpec& spec : tiles) {
    auto* tile = new PasswordTile(spec.caption, owner);
    tile->setObjectName(QLatin1String(spec.objectName));
    // With `owner` as the context object, the action is no longer called once the owner is gone.
    QObject::connect(tile, &QPushButton::clicked, owner, spec.action);
    if (spec.row >= 0 && spec.column >= 0) {
      grid->addWidget(tile, spec.row, spec.column);
    } else {
      // With two columns the third tile (position 2) lands in row 1, column 0. Tiles with their
      // own cell advance `position` too, and `columns` must not be 0.
      grid->addWidget(tile, position / columns, position % columns);
    }
    ++position;
  }
  return grid;
}

}  // namespace kelvo::app
