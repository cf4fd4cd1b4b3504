/*
 * Gives a box its title: the setter writes through changeValueForKey under "title", and
 * describeKind offers that same getter and setter to the property path, to layouts and to the tree
 * text.
 */
#include "platform/ui/Box.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

Box::Box() = default;
Box::~Box() = default;

void Box::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

void Box::describeKind(ClassRegistry &r) {
    r.define<Box, View>(kBoxClassName)
        .summary("a titled group around subviews")
        .treeText([](const Box &box) { return " " + TextRenderer::quote(box.title()); })
        .attribute("title", "title", &Box::title, &Box::setTitle);
}

}  // namespace vdz::ui
