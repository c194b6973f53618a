// Pages of large tiles (password management, groups, the device, the
// backup copy, notepad settings) lay them out the same way: equal columns
// with the same spacing, each tile a large button with its caption wrapped
// inside.
#pragma once

#include <QPushButton>
#include <QString>

#include <functional>
#include <vector>

class QGridLayout;
class QWidget;

namespace kelvo::app {

// A tile: a large button with its caption wrapped inside.
class PasswordTile : public QPushButton {
  Q_OBJECT
 public:
  explicit PasswordTile(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

struct TileSpec {
  QString caption;
  const char* objectName;
  std::function<void()> action;
  // The tile's cell; -1 places the tiles in order, row by row.
  int row = -1;
  int column = -1;
};

// A grid of tiles over `columns` equal columns; each tile runs its action
// when clicked.
QGridLayout* makeTileGrid(QWidget* owner, const std::vector<TileSpec>& tiles, int columns);

}  // namespace kelvo::app
