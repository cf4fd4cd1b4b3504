#pragma once
// A panel: a window for a dialog.
#include "platform/ui/Window.h"

namespace vdz::ui {

class ClassRegistry;

class Panel : public Window {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Panel();
    ~Panel() override;
};

}  // namespace vdz::ui
