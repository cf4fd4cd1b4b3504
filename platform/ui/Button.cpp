#include "platform/ui/Button.h"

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
    changeValueForKey("state", state_, state ? OnState : OffState);
}

void Button::performClick() {
    if (!isEffectivelyEnabled()) return;
    if (type_ == ButtonType::Switch) {
        setState(state_ == OnState ? OffState : OnState);
        pushBindingValue("value", Value(state_));
    } else if (type_ == ButtonType::Radio) {
        setState(OnState);
        pushBindingValue("value", Value(state_));
    }
    sendAction();
}

bool Button::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

void Button::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") setState(value.boolValue() ? OnState : OffState);
    else Control::applyBindingValue(binding, value);
}

}  // namespace vdz::ui
