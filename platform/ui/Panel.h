#pragma once
// A panel: a window for a dialog.
#include "platform/ui/Window.h"

namespace vdz::ui {

class Panel : public Window {
public:
    Panel();
    ~Panel() override;
};

}  // namespace vdz::ui
