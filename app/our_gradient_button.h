// OurGradientButton: a large button (text of size 20) whose outline is a
// linear gradient from accent orange to teal, with corners of radius 8.
#pragma once

#include <QPushButton>

namespace kelvo::app {

class OurGradientButton : public QPushButton {
  Q_OBJECT
 public:
  explicit OurGradientButton(const QString& text, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvo::app
