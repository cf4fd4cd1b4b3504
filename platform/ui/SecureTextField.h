#pragma once
// A text field for a password: its text never appears in a rendering, transcript or log.
#include "platform/ui/TextField.h"

namespace vdz::ui {

class SecureTextField : public TextField {
public:
    SecureTextField();
    ~SecureTextField() override;
    bool isSecure() const override { return true; }
};

}  // namespace vdz::ui
