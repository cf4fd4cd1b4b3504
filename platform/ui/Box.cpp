#include "platform/ui/Box.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

Box::Box() = default;
Box::~Box() = default;

void Box::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

void Box::describeKind(ClassRegistry &r) {
    r.define<Box, View>(kBoxClassName).property("title", &Box::title, &Box::setTitle, kinds::kSelf).layoutText("title", &Box::setTitle);
}

}  // namespace vdz::ui
