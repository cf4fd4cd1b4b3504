#pragma once
// What a tab view asks its delegate before a tab is selected, and tells it around the change.
#include <memory>

namespace vdz::ui {

class TabView;
class TabViewItem;

class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual bool tabView_shouldSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) {
        return true;
    }
    virtual void tabView_willSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) {}
    virtual void tabView_didSelectTabViewItem(const std::shared_ptr<TabView> &, const std::shared_ptr<TabViewItem> &) {}
};

}  // namespace vdz::ui
