#pragma once
// A search field: a text field that sends its action on every edit.
#include "platform/ui/TextField.h"

namespace vdz::ui {

class ClassRegistry;

class SearchField : public TextField {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    SearchField();
    ~SearchField() override;
};

}  // namespace vdz::ui
