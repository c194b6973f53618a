// CommonContainer: the encryption workspace of one work-mode tab.
#pragma once

#include "def.h"

#include <QWidget>

namespace kelvo::app {

class CommonContainer : public QWidget {
  Q_OBJECT
 public:
  CommonContainer(WorkMode mode, QWidget* parent = nullptr);

  WorkMode mode() const { return mode_; }
  // Redraws after the settings changed.
  void methodUpdateChild();
  // Forgets the chosen group (after the group screens closed).
  void methodDeselectGroup();

 private:
  WorkMode mode_;
};

}  // namespace kelvo::app
