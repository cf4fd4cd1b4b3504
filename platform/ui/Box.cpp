#include "platform/ui/Box.h"

namespace vdz::ui {

Box::Box() = default;
Box::~Box() = default;

void Box::setTitle(const std::string &title) {
    willChangeValueForKey("title");
    title_ = title;
    didChangeValueForKey("title");
}

}  // namespace vdz::ui
