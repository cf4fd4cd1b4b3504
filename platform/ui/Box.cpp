#include "platform/ui/Box.h"

namespace vdz::ui {

Box::Box() = default;
Box::~Box() = default;

void Box::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

}  // namespace vdz::ui
