/*
 * Registers a text field kind that differs from its base in answering true to isSecure; the
 * constructor sets nothing up.
 */
#include "platform/ui/SecureTextField.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"

namespace vdz::ui {

SecureTextField::SecureTextField() = default;
SecureTextField::~SecureTextField() = default;

void SecureTextField::describeKind(ClassRegistry &r) {
    r.define<SecureTextField, TextField>(kSecureTextFieldClassName)
        .summary("a field whose text is never shown");
}

}  // namespace vdz::ui
