// The file worker's progress dialog: "Операция выполняется...", the time
// left once it is known ("Осталось: N с"), a ring filled to the part of the
// file done with the whole percentage in its middle, and "Прервать". Modal,
// at the top centre of the window; neither Escape nor the window's close
// button closes it, only the screen once the worker has ended.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kelvo::app {

class ProgressRing;

class CircleProgressDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CircleProgressDialog(QWidget* parent);

  // The part done (0 to 1) and the whole seconds left (-1: not known yet).
  void setProgress(double value, int timeLeft);
  // "Прервать" pressed: the dialog stays until the screen closes it.
  void setCancelling();
  // Whether the dialog has been drawn once: the run starts after that, so
  // that the dialog is on the screen before the token is busy.
  bool drawn() const { return drawn_; }

 signals:
  void cancelRequested();

 public slots:
  void reject() override {}

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // The time left line for secondsLeft_, in the language chosen now.
  void showTimeLeft();

  int secondsLeft_ = -1;
  bool drawn_ = false;
  QLabel* timeLeft_;
  ProgressRing* ring_;
  QPushButton* cancel_;
};

// The whole percentage shown for a part done: the fraction × 100, rounded
// down, within 0 to 100.
int wholePercent(double value);
// "Осталось: N с", or nothing while the time is not known.
QString timeLeftText(int timeLeft);

// Opens the dialog over `context`'s window.
CircleProgressDialog* showCircleProgressScreen(QWidget* context);

}  // namespace kelvo::app
