#pragma once
// A tab view: items with labels and views, one selected. Selecting another item asks the
// delegate first and tells it before and after; selecting the selected item announces
// nothing.
//
// Ownership: the tab view holds its items (each holds its view); the delegate is held weakly.
// Indexes count from 0; -1 is "none". Failure: selecting an index out of range, or one the
// delegate refuses, changes nothing.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/TabViewDelegate.h"
#include "platform/ui/TabViewItem.h"
#include "platform/ui/View.h"

namespace vdz::ui {

class ClassRegistry;

class TabView : public View {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    TabView();
    ~TabView() override;

    const std::vector<std::shared_ptr<TabViewItem>> &tabViewItems() const { return items_; }
    int64_t numberOfTabViewItems() const { return static_cast<int64_t>(items_.size()); }
    // The first item added to an empty tab view becomes the selected one (no delegate call).
    void addTabViewItem(const std::shared_ptr<TabViewItem> &item);
    void insertTabViewItem_atIndex(const std::shared_ptr<TabViewItem> &item, int64_t index);
    void removeTabViewItem(const std::shared_ptr<TabViewItem> &item);
    std::shared_ptr<TabViewItem> tabViewItemAtIndex(int64_t index) const;
    int64_t indexOfTabViewItem(const std::shared_ptr<TabViewItem> &item) const;

    std::shared_ptr<TabViewItem> selectedTabViewItem() const;
    int64_t indexOfSelectedTabViewItem() const { return selected_; }
    // The user's tab click and the program's selection alike.
    void selectTabViewItemAtIndex(int64_t index);
    void selectTabViewItem(const std::shared_ptr<TabViewItem> &item);

    // Held weakly.
    void setDelegate(const std::shared_ptr<TabViewDelegate> &delegate) { delegate_ = delegate; }
    std::shared_ptr<TabViewDelegate> delegate() const { return delegate_.lock(); }

    std::vector<std::shared_ptr<View>> containedViews() const override;

private:
    std::vector<std::shared_ptr<TabViewItem>> items_;
    int64_t selected_ = -1;
    std::weak_ptr<TabViewDelegate> delegate_;
};

}  // namespace vdz::ui
