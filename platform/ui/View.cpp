/*
 * Keeps a tree of views in which a parent holds its subviews strongly and each child points back
 * weakly, and announces changes under the property keys. Whether a view is hidden, enabled or in a
 * window is worked out at each call by climbing the weak links, so changing one ancestor needs no
 * update below it. Searches go the other way, down through containedViews, which a subclass can
 * widen. Bound values for enabled and hidden end in the same setters as direct calls.
 */
#include "platform/ui/View.h"

#include <algorithm>

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

View::View() { setFollowedByFrontEnds(true); }

View::View(const Rect &frame) : frame_(frame) { setFollowedByFrontEnds(true); }

View::~View() {
    // By now no strong reference to this view is left, so a child's link to it no longer locks and
    // the expired test matches; a child that has moved to another living parent keeps its link.
    for (auto &v : subviews_)
        if (v->superview_.lock().get() == this || v->superview_.expired()) v->superview_.reset();
}

void View::setFrame(const Rect &frame) {
    changeValueForKey("frame", frame_, frame);
}

void View::setTag(int64_t tag) {
    changeValueForKey("tag", tag_, tag);
}

void View::setIdentifier(const std::string &identifier) {
    changeValueForKey("identifier", identifier_, identifier);
}

void View::setHidden(bool hidden) {
    changeValueForKey("hidden", hidden_, hidden);
}

void View::setEnabled(bool enabled) {
    changeValueForKey("enabled", enabled_, enabled);
}

bool View::isHiddenOrHasHiddenAncestor() const {
    const View *child = nullptr;
    for (const View *v = this; v; child = v, v = v->superview_.lock().get()) {
        if (v->hidden_) return true;
        // child is the view the walk came up from, null on the first step, so a tab view asked
        // about itself skips this test. For a label in the second tab's view while the first tab
        // is selected, child is the second view here, differs from the selected one, and the label
        // counts as hidden.
        if (child) {
            if (auto tab = dynamic_cast<const TabView *>(v)) {
                auto item = tab->selectedTabViewItem();
                if (!item || item->view().get() != child) return true;
            }
        }
    }
    return false;
}

bool View::isEffectivelyEnabled() const {
    for (auto v = this; v; v = v->superview_.lock().get())
        if (!v->enabled_) return false;
    return true;
}

void View::attachSubview(const std::shared_ptr<View> &view) {
    // Must come before the new link is set: removal finds the old parent through superview_ and
    // then clears it.
    view->removeFromSuperview();
    view->superview_ = std::static_pointer_cast<View>(shared_from_this());
}

void View::addSubview(const std::shared_ptr<View> &view) {
    if (!view || view.get() == this) return;
    willChangeValueForKey("subviews");
    // A view already in this list is taken out first, with its own announcement nested in this
    // one: adding a to [a, b] gives [b, a].
    attachSubview(view);
    subviews_.push_back(view);
    didChangeValueForKey("subviews");
}

void View::removeFromSuperview() {
    auto parent = superview_.lock();
    if (!parent) return;
    superview_.reset();
    auto &list = parent->subviews_;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto &v) { return v.get() == this; });
    // attachSubview sets the link without a list entry, so a view can have a parent whose subviews
    // lack it; then only the link is cleared and nothing is announced.
    if (it == list.end()) return;
    // Keeps this view alive through the announcement.
    std::shared_ptr<View> keep = *it;
    parent->willChangeValueForKey("subviews");
    list.erase(it);
    parent->didChangeValueForKey("subviews");
}

bool View::isDescendantOf(const View &view) const {
    for (auto v = this; v; v = v->superview_.lock().get())
        if (v == &view) return true;
    return false;
}

std::shared_ptr<Window> View::window() const {
    const View *v = this;
    while (auto parent = v->superview_.lock()) v = parent.get();
    // Only the topmost view's link counts; a tree that is no window's content gives null.
    return v->window_.lock();
}

std::shared_ptr<View> View::viewWithTag(int64_t tag) {
    // Tags start at 0, so a search for 0 stops at the first untagged view.
    if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto &v : containedViews())
        if (v)
            if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

std::shared_ptr<View> View::viewWithIdentifier(const std::string &identifier) {
    // Views start with an empty identifier, so an empty search text matches none of them.
    if (!identifier.empty() && identifier_ == identifier) return std::static_pointer_cast<View>(shared_from_this());
    for (const auto &v : containedViews())
        if (v)
            if (auto found = v->viewWithIdentifier(identifier)) return found;
    return nullptr;
}

bool View::acceptsBinding(std::string_view binding) const {
    return binding == "enabled" || binding == "hidden" || Object::acceptsBinding(binding);
}

void View::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "enabled") setEnabled(value.boolValue());
    else if (binding == "hidden") setHidden(value.boolValue());
    else Object::applyBindingValue(binding, value);
}

void View::describeKind(ClassRegistry &r) {
    r.define<View>(kViewClassName)
        .summary("a plain view: a frame holding subviews")
        .attribute("frame", "frame", &View::frame, &View::setFrame)
        .attribute("tag", "tag", &View::tag, &View::setTag)
        .property("identifier", &View::identifier, &View::setIdentifier, kinds::kSelf)
        .attribute("hidden", "hidden", &View::isHidden, &View::setHidden)
        .attribute("enabled", "enabled", &View::isEnabled, &View::setEnabled)
        .property("subviews", [](const View &v) { return kinds::objects(v.subviews()); })
        .layoutChildren<View>("subviews", "a view", "", &View::addSubview);
}

}  // namespace vdz::ui
