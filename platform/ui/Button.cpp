/*
 * Implements the push button, check box and radio button as one class whose type decides what a
 * click does. Clicks, bindings, the layout and the property path all change the state through
 * setState, so it is normalized in one place. A click also pushes the new state to the "value"
 * binding and then sends the action, while a value arriving from the binding only sets the state.
 * describeKind registers this for layouts, scripts and the tree; its "check" verb ends in the same
 * performClick as "click".
 */
#include "platform/ui/Button.h"

#include <nlohmann/json.hpp>

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

Button::Button() = default;
Button::~Button() = default;

void Button::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

void Button::setButtonType(ButtonType type) {
    changeValueForKey("buttonType", type_, type);
}

void Button::setState(int64_t state) {
    // Any nonzero number becomes OnState, so setState(5) stores 1 and the comparisons with OnState
    // elsewhere hold.
    changeValueForKey("state", state_, state ? OnState : OffState);
}

void Button::performClick() {
    if (!isEffectivelyEnabled()) return;
    if (type_ == ButtonType::Switch) {
        setState(state_ == OnState ? OffState : OnState);
        pushBindingValue("value", Value(state_));
    } else if (type_ == ButtonType::Radio) {
        // A radio button is only ever switched on by a click, never off. Clicking one that is
        // already on still pushes its value and sends the action.
        setState(OnState);
        pushBindingValue("value", Value(state_));
    }
    sendAction();
}

void Button::setRole(ButtonRole role) {
    // Setting the same role again returns before the will/did pair, which must enclose the
    // assignment so that the first call still finds the old role.
    if (role == role_) return;
    willChangeValueForKey("role");
    role_ = role;
    didChangeValueForKey("role");
}

bool Button::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

void Button::applyBindingValue(const std::string &binding, const Value &value) {
    // Nothing is pushed back and no action is sent here, so a change coming from the binding does
    // not travel round again.
    if (binding == "value") setState(value.boolValue() ? OnState : OffState);
    else Control::applyBindingValue(binding, value);
}

void Button::describeKind(ClassRegistry &r) {
    r.define<Button, Control>(kButtonClassName)
        .summary("a push button, check box or radio button; a push button may be its window's default or cancel button")
        .treeText([](const Button &button) {
            std::string line;
            switch (button.buttonType()) {
            case ButtonType::Switch: line += " checkbox"; break;
            case ButtonType::Radio: line += " radio"; break;
            default: break;
            }
            line += " " + TextRenderer::quote(button.title());
            // A push button also has a state, but the tree leaves it out; a check box that is on
            // gives " checkbox", its quoted title and " on".
            if (button.buttonType() != ButtonType::MomentaryPushIn) line += button.state() == OnState ? " on" : " off";
            if (button.role() == ButtonRole::Default) line += " default";
            if (button.role() == ButtonRole::Cancel) line += " cancel";
            if (button.role() == ButtonRole::Close) line += " close";
            return line;
        })
        .attribute("title", "title", &Button::title, &Button::setTitle)
        .property("state", &Button::state, &Button::setState, kinds::kSelf)
        .layoutChoice<ButtonType>("type", "button type",
                                  {{"push", ButtonType::MomentaryPushIn}, {"checkbox", ButtonType::Switch}, {"radio", ButtonType::Radio}},
                                  &Button::setButtonType)
        .property("role", [](const Button &b) { return Value(static_cast<int64_t>(b.role())); })
        .layoutChoice<ButtonRole>("role", "button role", {{"default", ButtonRole::Default}, {"cancel", ButtonRole::Cancel}, {"close", ButtonRole::Close}},
                                  &Button::setRole)
        .layoutAny("state", [](Button &b, const Value &v) -> std::string {
            // A truth is mapped to the two constants and an integer goes to setState, which folds
            // 3 to OnState. Any other value answers a message, which fails the load.
            if (v.isBool()) b.setState(v.boolValue() ? OnState : OffState);
            else if (v.isInteger()) b.setState(v.integerValue());
            else return "is not an integer";
            return {};
        })
        .userAction({.verb = "click",
                     .noun = "a button",
                     .perform = [](const UserAct &a) { static_cast<Button &>(*a.control).performClick(); }})
        .userAction({.verb = "check",
                     .args = {{"on", StepArg::Bool}},
                     .noun = "a check box",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &button = static_cast<Button &>(*a.control);
                             if (!button.isCheckBox())
                                 s.fail("a check box " + TextRenderer::quote(button.identifier()), "it is a " + button.className());
                             a.on = s["on"].get<bool>();
                         },
                     .perform =
                         [](const UserAct &a) {
                             auto &button = static_cast<Button &>(*a.control);
                             // Clicks only when the state differs from the wanted one, so checking
                             // a box that is already on sends no action. A disabled button keeps
                             // its state, since performClick returns at once.
                             if ((button.state() == OnState) != a.on) button.performClick();
                         }});
}

}  // namespace vdz::ui
