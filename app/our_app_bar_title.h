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

  // Replaces the title under the logo (one made with a title only).
  void setTitle(const QString& title);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void drawLogo();
  QLabel* logo_;
  QLabel* text_ = nullptr;
};

}  // namespace kelvo::app
