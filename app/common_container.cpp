/*
 * Constructs a workspace widget for one work mode and gives two notification methods empty bodies.
 */
#include "common_container.h"

namespace kelvo::app {

CommonContainer::CommonContainer(WorkMode mode, QWidget* parent) : QWidget(parent), mode_(mode) {}
void CommonContainer::methodUpdateChild() {}
void CommonContainer::methodDeselectGroup() {}

}  // namespace kelvo::app
