/*
 * Shows how far a run has got and passes on the wish to stop it, without stopping anything itself:
 * the button only emits cancelRequested, and close events are ignored. setProgress feeds the ring
 * and the time line; the seconds are kept so that the line can be rebuilt in another language.
 */
#include "circle_progress_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "message_dialog.h"
#include "palette.h"
#include "ui_language.h"

namespace kelvo::app {

// A ring filled clockwise from the top to the part done, the percentage in
// its middle.
class ProgressRing : public QWidget {
 public:
  explicit ProgressRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(kSize, kSize);
  }

  void setValue(double value) {
    // Clamped before the comparison, so that 1.2 after 1.0 counts as no change and causes no
    // repaint.
    const double bounded = std::clamp(value, 0.0, 1.0);
    if (bounded != value_) {
      value_ = bounded;
      setAccessibleName(text());
      update();
    }
  }
  double value() const { return value_; }
  QString text() const { return QString::number(wholePercent(value_)) + QLatin1Char('%'); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on the line it draws, so half its width falls outside the ellipse. The
    // inset of a full pen width keeps the stroke inside the widget: 120 - 2 × 8 leaves an ellipse
    // 104 wide.
    const QRectF ring = QRectF(rect()).adjusted(kPen, kPen, -kPen, -kPen);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlpha(40);
    painter.setPen(QPen(track, kPen, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(ring);
    // At a value of 0.25 the arc below spans -1440 sixteenths, which is 90 degrees clockwise from
    // the top.
    painter.setPen(QPen(palette::kTeal, kPen, Qt::SolidLine, Qt::RoundCap));
    // Qt's angles are in sixteenths of a degree, counter-clockwise from
    // three o'clock.
    painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(value_ * 360 * 16)));
    QFont font = painter.font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  static constexpr int kSize = 120;
  static constexpr int kPen = 8;
  double value_ = 0;
};

// Rounding down keeps 100% for a finished run: 0.999 gives 99.9 and shows 99%.
int wholePercent(double value) {
  return std::clamp(static_cast<int>(std::floor(value * 100)), 0, 100);
}

// Any negative count means unknown, not only -1; 0 is a known time and still gives a line.
QString timeLeftText(int timeLeft) {
  if (timeLeft < 0) {
    return {};
  }
  return CircleProgressDialog::tr("Осталось: %1 с").arg(timeLeft);
}

CircleProgressDialog::CircleProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("circleProgressScreen"));
  setModal(true);
  withoutCloseButton(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(40, 24, 40, 20);
  layout->setSpacing(14);
  auto* label = new QLabel(this);
  label->setObjectName(QStringLiteral("progressText"));
  label->setProperty("role", QStringLiteral("large"));
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  timeLeft_ = new QLabel(this);
  timeLeft_->setObjectName(QStringLiteral("timeLeft"));
  timeLeft_->setAlignment(Qt::AlignCenter);
  QFont readable = timeLeft_->font();
  readable.setPixelSize(16);
  timeLeft_->setFont(readable);
  // Keeps its line while empty, so that the dialog does not jump when the
  // first estimate comes.
  timeLeft_->setMinimumHeight(timeLeft_->fontMetrics().height());
  layout->addWidget(timeLeft_);
  ring_ = new ProgressRing(this);
  layout->addWidget(ring_, 0, Qt::AlignHCenter);
  cancel_ = new QPushButton(this);
  cancel_->setObjectName(QStringLiteral("cancelButton"));
  connect(cancel_, &QPushButton::clicked, this, &CircleProgressDialog::cancelRequested);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  // Comes after ring_ and timeLeft_ are made, as it writes to both.
  setProgress(0, -1);
  i18n::retranslated(this, [this, label] {
    const QString text = tr("Операция выполняется...");
    setWindowTitle(text);
    setAccessibleName(text);
    label->setText(text);
    cancel_->setText(tr("Прервать"));
    cancel_->setAccessibleName(cancel_->text());
    showTimeLeft();
  });
}

void CircleProgressDialog::setProgress(double value, int timeLeft) {
  ring_->setValue(value);
  secondsLeft_ = timeLeft;
  showTimeLeft();
}

void CircleProgressDialog::showTimeLeft() {
  const QString left = timeLeftText(secondsLeft_);
  timeLeft_->setText(left);
  timeLeft_->setAccessibleName(left);
}

// Once disabled, the button cannot emit cancelRequested a second time; nothing in this class
// enables it again.
void CircleProgressDialog::setCancelling() {
  cancel_->setEnabled(false);
}

void CircleProgressDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  placeAtTopCentre(this);
  cancel_->setFocus();
}

void CircleProgressDialog::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  drawn_ = true;
}

void CircleProgressDialog::closeEvent(QCloseEvent* event) {
  // A close() from code is refused as well as one from the window frame, so the opener has to hide
  // or delete the dialog.
  event->ignore();
}

// open() returns at once, so the caller keeps running and uses the pointer for updates. With a
// null context the dialog has no parent, and the caller has to delete it.
CircleProgressDialog* showCircleProgressScreen(QWidget* context) {
  auto* dialog = new CircleProgressDialog(context ? context->window() : nullptr);
  dialog->open();
  return dialog;
}

}  // namespace kelvo::app
