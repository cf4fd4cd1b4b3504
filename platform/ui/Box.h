#pragma once
// A box around a group of controls, with a title; it holds them as its subviews.
#include <string>

#include "platform/ui/View.h"

namespace vdz::ui {

class ClassRegistry;

class Box : public View {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Box();
    ~Box() override;
    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);

private:
    std::string title_;
};

}  // namespace vdz::ui
