#include "platform/ui/Panel.h"

namespace vdz::ui {

Panel::Panel() = default;
Panel::~Panel() = default;

}  // namespace vdz::ui
