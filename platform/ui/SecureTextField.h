#pragma once
// A text field for a password: its text never appears in a rendering, transcript or log.
#include "platform/ui/TextField.h"

namespace vdz::ui {

class ClassRegistry;

class SecureTextField : public TextField {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    SecureTextField();
    ~SecureTextField() override;
    bool isSecure() const override { return true; }
};

}  // namespace vdz::ui
