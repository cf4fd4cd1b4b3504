#include "platform/ui/SecureTextField.h"

namespace vdz::ui {

SecureTextField::SecureTextField() = default;
SecureTextField::~SecureTextField() = default;

}  // namespace vdz::ui
