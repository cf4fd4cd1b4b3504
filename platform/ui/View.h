#pragma once
// A view of the tree: frame, tag, identifier (its id in the layout), subviews, hidden and
// enabled state. A view is in a window when its topmost superview is a window's content view.
//
// Ownership: a view holds its subviews; its superview and window are held weakly, so a view
// taken out of its superview (removeFromSuperview) lives only as long as someone else holds
// it. addSubview of a view that has a superview moves it; adding a view to itself or a null
// view does nothing. Frames are in points (Geometry.h). Views are made with std::make_shared
// and used on the main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

class Window;

class View : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    View();
    explicit View(const Rect &frame);
    ~View() override;

    // The platform's initWithFrame: a view made so has only its frame set.
    void initWithFrame(const Rect &frame) { setFrame(frame); }

    const Rect &frame() const { return frame_; }
    void setFrame(const Rect &frame);
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag);
    // The view's id in its layout; the scripted driver addresses controls by it.
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(const std::string &identifier);

    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    // Hidden itself, or inside a hidden view, or in a tab that is not selected.
    bool isHiddenOrHasHiddenAncestor() const;
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    // Enabled itself and every view it is inside.
    bool isEffectivelyEnabled() const;

    const std::vector<std::shared_ptr<View>> &subviews() const { return subviews_; }
    void addSubview(const std::shared_ptr<View> &view);
    void removeFromSuperview();
    std::shared_ptr<View> superview() const { return superview_.lock(); }
    // The views held inside this one: the subviews, and for a tab view every tab's view.
    virtual std::vector<std::shared_ptr<View>> containedViews() const { return subviews_; }
    bool isDescendantOf(const View &view) const;

    std::shared_ptr<Window> window() const;

    // This view or the first contained view, depth first, with the tag or identifier.
    std::shared_ptr<View> viewWithTag(int64_t tag);
    std::shared_ptr<View> viewWithIdentifier(const std::string &identifier);

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    friend class Window;
    friend class TabView;
    friend class ScrollView;
    friend class TabViewItem;
    void attachSubview(const std::shared_ptr<View> &view);
    Rect frame_;
    int64_t tag_ = 0;
    std::string identifier_;
    bool hidden_ = false;
    bool enabled_ = true;
    std::vector<std::shared_ptr<View>> subviews_;
    std::weak_ptr<View> superview_;
    std::weak_ptr<Window> window_;  // set on a window's content view only
};

}  // namespace vdz::ui
