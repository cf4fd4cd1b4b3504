#pragma once
// One tab of a tab view: its label and its view. The item holds its view and knows its tab view
// weakly.
#include <memory>
#include <string>

#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

class TabView;
class View;

class TabViewItem : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    TabViewItem();
    ~TabViewItem() override;

    const std::string &label() const { return label_; }
    void setLabel(const std::string &label);
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(const std::string &identifier);
    std::shared_ptr<View> view() const { return view_; }
    void setView(const std::shared_ptr<View> &view);
    std::shared_ptr<TabView> tabView() const { return tabView_.lock(); }

private:
    friend class TabView;
    std::string label_, identifier_;
    std::shared_ptr<View> view_;
    std::weak_ptr<TabView> tabView_;
};

}  // namespace vdz::ui
