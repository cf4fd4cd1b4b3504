#pragma once
// A push button or a check box (switch) or radio button, with a title and an on/off state
// (OnState, OffState). A click of a button that is disabled, or inside a disabled view, does nothing.
#include <cstdint>
#include <string>

#include "platform/ui/Control.h"

namespace vdz::ui {

class ClassRegistry;

enum class ButtonType { MomentaryPushIn, Switch, Radio };

constexpr int64_t OffState = 0;
constexpr int64_t OnState = 1;

class Button : public Control {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Button();
    ~Button() override;

    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type);
    bool isCheckBox() const { return type_ == ButtonType::Switch; }
    int64_t state() const { return state_; }
    void setState(int64_t state);

    // The user's click: a check box or radio button changes its state first (its "value"
    // binding follows), then the action goes to the target. Nothing when disabled.
    void performClick();

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    std::string title_;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    int64_t state_ = OffState;
};

}  // namespace vdz::ui
