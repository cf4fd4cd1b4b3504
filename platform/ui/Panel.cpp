/*
 * Registers the panel kind on top of Window, adding only its own class name and summary.
 */
#include "platform/ui/Panel.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

Panel::Panel() = default;
Panel::~Panel() = default;

void Panel::describeKind(ClassRegistry &r) {
    r.define<Panel, Window>(kPanelClassName)
        .summary("a window run modally over another");
}

}  // namespace vdz::ui
