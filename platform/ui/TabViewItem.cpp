/*
 * Holds one tab's label, identifier and view, and announces each change under its key. Replacing
 * the view also moves the superview link, in step with what the tab view does when the item is
 * inserted or removed.
 */
#include "platform/ui/TabViewItem.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TabView.h"

namespace vdz::ui {

TabViewItem::TabViewItem() { setFollowedByFrontEnds(true); }
TabViewItem::~TabViewItem() = default;

void TabViewItem::setLabel(const std::string &label) {
    changeValueForKey("label", label_, label);
}

void TabViewItem::setIdentifier(const std::string &identifier) {
    changeValueForKey("identifier", identifier_, identifier);
}

void TabViewItem::setView(const std::shared_ptr<View> &view) {
    willChangeValueForKey("view");
    // The old view is released from the tab view before the new one is stored.
    if (view_) view_->superview_.reset();
    view_ = view;
    if (view_) {
        view_->removeFromSuperview();
        // An item outside a tab view leaves the superview unset; insertTabViewItem_atIndex sets it
        // later.
        if (auto tab = tabView_.lock()) view_->superview_ = tab;
    }
    didChangeValueForKey("view");
}

void TabViewItem::describeKind(ClassRegistry &r) {
    r.define<TabViewItem>(kTabViewItemClassName)
        .summary("a tab: its label and its view")
        .attribute("label", "label", &TabViewItem::label, &TabViewItem::setLabel)
        .attribute("identifier", "identifier", &TabViewItem::identifier, &TabViewItem::setIdentifier)
        .property("view", [](const TabViewItem &i) { return Value(std::shared_ptr<Object>(i.view())); })
        .layoutChild<View>("view", "a view", &TabViewItem::setView);
}

}  // namespace vdz::ui
