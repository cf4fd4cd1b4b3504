#pragma once
// A push button or a check box (switch) or radio button, with a title and an on/off state
// (OnState, OffState). A click of a button that is disabled, or inside a disabled view, does nothing.
#include <cstdint>
#include <string>

#include "platform/ui/Control.h"

namespace vdz::ui {

class ClassRegistry;

enum class ButtonType { MomentaryPushIn, Switch, Radio };

// What a push button is to its window: the one Return presses (default), the one Escape and
// the window's close press (cancel), the one that closes a window with nothing to cancel (a
// property panel's Close: both keys press it), or none. Set by the layout, never guessed from
// titles.
enum class ButtonRole { None, Default, Cancel, Close };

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
    ButtonRole role() const { return role_; }
    void setRole(ButtonRole role);

    // The user's click: a check box or radio button changes its state first (its "value"
    // binding follows), then the action goes to the target. Nothing when disabled.
    void performClick();

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    std::string title_;
    ButtonType type_ = ButtonType::MomentaryPushIn;
    ButtonRole role_ = ButtonRole::None;
    int64_t state_ = OffState;
};

}  // namespace vdz::ui
