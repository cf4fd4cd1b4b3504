#pragma once
// A control: a view that sends an action to a target when the user acts on it.
//
// Ownership: the target is held weakly (a controller usually holds the view that targets it).
// Failure: sending without an action or after the target went away sends nothing and answers
// false; an action the target's class has not registered is not sent either.
#include <memory>
#include <string>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/View.h"

namespace vdz::ui {

class ClassRegistry;

class Control : public View {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Control();
    ~Control() override;

    // The target is held weakly: it may go before the control.
    template <class T>
    void setTarget(const std::shared_ptr<T> &target) {
        setTargetInstance(Instance::of(target));
    }
    void setTargetInstance(const Instance &target);
    Instance target() const { return target_.lock(); }
    // The action as a selector ("addAddressInfo:") or member name; empty for none.
    const std::string &action() const { return action_; }
    void setAction(const std::string &action);

    // Sends the action to the target; false when there is none or it does not answer it.
    bool sendAction();
    bool sendAction_to(const std::string &action, const Instance &target);

private:
    WeakInstance target_;
    std::string action_;
};

}  // namespace vdz::ui
