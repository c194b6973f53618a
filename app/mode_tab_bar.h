// The main page's tab bar: icon-only tabs, each icon centred in its tab,
// the selected tab underlined in accent orange.
#pragma once

#include <QTabBar>

namespace kelvo::app {

class ModeTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit ModeTabBar(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvo::app
