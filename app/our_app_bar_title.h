// OurAppBarTitle: the product logo (25 units high) with the title under it
// when the title is not empty.
#pragma once

#include <QWidget>

class QLabel;

namespace kelvo::app {

class OurAppBarTitle : public QWidget {
  Q_OBJECT
 public:
  explicit OurAppBarTitle(const QString& title = {}, QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void drawLogo();
  QLabel* logo_;
};

}  // namespace kelvo::app
