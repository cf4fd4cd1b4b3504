/*
 * Keeps an ordered list of tabs and the index of the selected one, and keeps that index on the
 * same tab while others come and go. Inserting and removing also maintain the back links: the
 * item's weak link to its tab view and the superview of the item's view. Selection by a user step,
 * by the layout or by the program runs through selectTabViewItemAtIndex, where the delegate can
 * refuse; the index shifts made by inserting and removing bypass the delegate.
 */
#include "platform/ui/TabView.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

TabView::TabView() = default;

// Items and their views may be held elsewhere and outlive the tab view, so both back links are cut
// here.
TabView::~TabView() {
    for (auto &item : items_) {
        item->tabView_.reset();
        if (item->view_) item->view_->superview_.reset();
    }
}

void TabView::addTabViewItem(const std::shared_ptr<TabViewItem> &item) { insertTabViewItem_atIndex(item, numberOfTabViewItems()); }

void TabView::insertTabViewItem_atIndex(const std::shared_ptr<TabViewItem> &item, int64_t index) {
    if (!item) return;
    // An item belongs to one tab view at a time. Removal comes before the clamp because the old
    // owner may be this one: re-adding an item of three asks for index 3, and after the removal
    // the clamp makes it 2.
    if (auto old = item->tabView()) old->removeTabViewItem(item);
    index = std::clamp<int64_t>(index, 0, numberOfTabViewItems());
    willChangeValueForKey("tabViewItems");
    // Needs the tab view to be owned by a shared_ptr already, so items cannot be added in a
    // constructor.
    auto self = std::static_pointer_cast<TabView>(shared_from_this());
    item->tabView_ = self;
    if (item->view_) {
        item->view_->removeFromSuperview();
        item->view_->superview_ = self;
    }
    items_.insert(items_.begin() + index, item);
    // The first item takes the selection from -1 to 0. Otherwise an insertion at or before the
    // selected tab moves it up: with 1 selected, inserting at 0 gives 2.
    int64_t selected = selected_;
    if (selected < 0) selected = 0;
    else if (selected >= index) ++selected;
    didChangeValueForKey("tabViewItems");
    if (selected != selected_) {
        changeValueForKey("selectedIndex", selected_, selected);
    }
}

void TabView::removeTabViewItem(const std::shared_ptr<TabViewItem> &item) {
    int64_t index = indexOfTabViewItem(item);
    if (index < 0) return;
    willChangeValueForKey("tabViewItems");
    item->tabView_.reset();
    if (item->view_) item->view_->superview_.reset();
    items_.erase(items_.begin() + index);
    int64_t selected = selected_;
    // When the selected tab goes, the one that slides into its place is taken, or the new last
    // one: removing 2 of three tabs selects 1, and removing the sole tab gives -1. Removing an
    // earlier tab lowers the index by one.
    if (selected == index) selected = items_.empty() ? -1 : std::min<int64_t>(index, numberOfTabViewItems() - 1);
    else if (selected > index) --selected;
    didChangeValueForKey("tabViewItems");
    if (selected != selected_) {
        changeValueForKey("selectedIndex", selected_, selected);
    }
}

std::shared_ptr<TabViewItem> TabView::tabViewItemAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfTabViewItems()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

int64_t TabView::indexOfTabViewItem(const std::shared_ptr<TabViewItem> &item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int64_t>(i);
    return -1;
}

std::shared_ptr<TabViewItem> TabView::selectedTabViewItem() const { return tabViewItemAtIndex(selected_); }

void TabView::selectTabViewItemAtIndex(int64_t index) {
    if (index < 0 || index >= numberOfTabViewItems() || index == selected_) return;
    auto self = std::static_pointer_cast<TabView>(shared_from_this());
    auto item = items_[static_cast<size_t>(index)];
    auto delegate = delegate_.lock();
    if (delegate && !delegate->tabView_shouldSelectTabViewItem(self, item)) return;
    if (delegate) delegate->tabView_willSelectTabViewItem(self, item);
    // The delegate may have changed the items while it was told.
    int64_t now = indexOfTabViewItem(item);
    // The tab is looked up again by identity, so one that was moved is selected at its new index
    // and one that was removed ends the selection here.
    if (now < 0) return;
    changeValueForKey("selectedIndex", selected_, now);
    // The delegate is locked anew, since it may have been replaced or cleared during the change.
    if ((delegate = delegate_.lock())) delegate->tabView_didSelectTabViewItem(self, item);
}

void TabView::selectTabViewItem(const std::shared_ptr<TabViewItem> &item) { selectTabViewItemAtIndex(indexOfTabViewItem(item)); }

// Tab views hang on their items and not among the subviews, so they are added here, those of
// unselected tabs included.
std::vector<std::shared_ptr<View>> TabView::containedViews() const {
    std::vector<std::shared_ptr<View>> out = subviews();
    for (const auto &item : items_)
        if (item->view_) out.push_back(item->view_);
    return out;
}

// The layout sets selectedIndex after the children, because an index is ignored while its tab does
// not exist yet.
void TabView::describeKind(ClassRegistry &r) {
    r.define<TabView, View>(kTabViewClassName)
        .summary("tabs of which one shows its view; a delegate may keep the tab that was selected")
        .treeText([](const TabView &tab) {
            std::string line = " tabs=[";
            for (int64_t i = 0; i < tab.numberOfTabViewItems(); ++i) {
                if (i) line += ", ";
                if (i == tab.indexOfSelectedTabViewItem()) line += "*";
                line += TextRenderer::quote(tab.tabViewItemAtIndex(i)->label());
            }
            return line + "]";
        })
        .attribute("selectedIndex", "selectedIndex", &TabView::indexOfSelectedTabViewItem, &TabView::selectTabViewItemAtIndex, LayoutStage::AfterChildren)
        .property("numberOfTabViewItems", &TabView::numberOfTabViewItems)
        .layoutChildren<TabViewItem>("tabs", "a tab view item", kTabViewItemClassName, &TabView::addTabViewItem)
        .layoutReference<TabViewDelegate>("delegate", "a tab view delegate", &TabView::setDelegate)
        .userAction({.verb = "tab",
                     .args = {{"index", StepArg::Integer}},
                     .noun = "a tab view",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &tabs = static_cast<TabView &>(*a.control);
                             a.index = s["index"].get<int64_t>();
                             // Checked here because the selection itself ignores a bad index
                             // silently and the step would appear to work.
                             if (a.index < 0 || a.index >= tabs.numberOfTabViewItems())
                                 s.fail("a tab of " + TextRenderer::quote(tabs.identifier()),
                                        "it has " + std::to_string(tabs.numberOfTabViewItems()) + " tabs");
                         },
                     .perform = [](const UserAct &a) { static_cast<TabView &>(*a.control).selectTabViewItemAtIndex(a.index); }});
}

}  // namespace vdz::ui
