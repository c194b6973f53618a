// AboutApplicationPage: the logos, the version, the description, the
// contacts and the notice of rights.
#pragma once

#include "navigator.h"

namespace kelvo::app {

class AboutApplicationPage : public Page {
  Q_OBJECT
 public:
  explicit AboutApplicationPage(QWidget* parent = nullptr);
};

}  // namespace kelvo::app
