/*
 * Holds an action name and a weak target and sends the one to the other through the shared
 * Application. Both setters store through changeValueForKey. sendAction passes the stored pair to
 * sendAction_to, which also accepts a pair from the caller.
 */
#include "platform/ui/Control.h"

#include "platform/ui/Application.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

Control::Control() = default;
Control::~Control() = default;

void Control::setTargetInstance(const Instance &target) {
    changeValueForKey("target", target_, target);
}

void Control::setAction(const std::string &action) {
    changeValueForKey("action", action_, action);
}

bool Control::sendAction() { return sendAction_to(action_, target_.lock()); }

bool Control::sendAction_to(const std::string &action, const Instance &target) {
    if (action.empty() || !target) return false;
    // weak_from_this().lock() gives a null sender, rather than throwing, when no shared_ptr owns
    // the control.
    return Application::shared().sendAction_to_from(action, target, weak_from_this().lock());
}

void Control::describeKind(ClassRegistry &r) {
    r.define<Control, View>(kControlClassName)
        .summary("a view that sends an action to its target")
        .property("action", &Control::action, &Control::setAction, kinds::kSelf)
        .layoutTarget("target", &Control::setTargetInstance)
        .layoutAction("action", &Control::setAction);
}

}  // namespace vdz::ui
