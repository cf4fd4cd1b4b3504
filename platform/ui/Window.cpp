/*
 * Ties a view tree to the application's windows: the window holds its content view strongly, and
 * the content view's weak link back is what View::window reads at the top of the tree. Showing and
 * hiding change one visible flag and then tell the shared Application, and a call that would
 * change nothing returns early. A scripted key runs from the current modal session to its window,
 * searches that window's tree for a button by role, and ends in the button's performClick.
 */
#include "platform/ui/Window.h"

#include <nlohmann/json.hpp>

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/ModalSession.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/View.h"

namespace vdz::ui {

Window::Window() { setFollowedByFrontEnds(true); }

Window::~Window() {
    if (content_) content_->window_.reset();
}

void Window::setTitle(const std::string &title) {
    changeValueForKey("title", title_, title);
}

void Window::setFrame(const Rect &frame) {
    changeValueForKey("frame", frame_, frame);
}

void Window::setIdentifier(const std::string &identifier) {
    changeValueForKey("identifier", identifier_, identifier);
}

void Window::setContentView(const std::shared_ptr<View> &view) {
    willChangeValueForKey("contentView");
    // The old link is cleared before the new one is set, so setting the same view again still
    // leaves it linked to this window.
    if (content_) content_->window_.reset();
    content_ = view;
    if (content_) {
        // View::window climbs to the topmost view before it reads the link, so a content view left
        // inside a superview would not lead to this window.
        content_->removeFromSuperview();
        content_->window_ = std::static_pointer_cast<Window>(shared_from_this());
    }
    didChangeValueForKey("contentView");
}

void Window::makeKeyAndOrderFront() {
    if (visible_) return;
    changeValueForKey("visible", visible_, true);
    Application::shared().windowShown(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::orderOut() {
    if (!visible_) return;
    // Observers of the change may drop the last outside reference, and *this is still needed for
    // windowHidden. Locking the weak pointer gives null where shared_from_this would throw, if no
    // shared pointer owns the window.
    auto keep = weak_from_this().lock();
    changeValueForKey("visible", visible_, false);
    Application::shared().windowHidden(*this);
}

std::shared_ptr<View> Window::viewWithIdentifier(const std::string &identifier) const {
    return content_ ? content_->viewWithIdentifier(identifier) : nullptr;
}

namespace {

std::shared_ptr<Button> findButton(const std::shared_ptr<View> &view, ButtonRole role) {
    // A hidden view ends the search of its whole subtree, so a button that is reached has no
    // hidden view between it and the starting view.
    if (!view || view->isHidden()) return nullptr;
    // isEffectivelyEnabled also rejects a button inside a disabled container. A match that is
    // disabled does not end the search: a later enabled button of the same role can still be
    // found.
    if (auto button = std::dynamic_pointer_cast<Button>(view))
        if (button->buttonType() == ButtonType::MomentaryPushIn && button->role() == role && button->isEffectivelyEnabled()) return button;
    for (const auto &sub : view->subviews())
        if (auto found = findButton(sub, role)) return found;
    return nullptr;
}

}  // namespace

// Each role falls back by itself: with an enabled default button and a Close but no cancel button,
// Return gives the default and Escape gives Close. Asking for Close directly searches once.
std::shared_ptr<Button> Window::buttonWithRole(ButtonRole role) const {
    if (auto button = findButton(content_, role)) return button;
    // A window with nothing to cancel or to go on with closes by its Close, by either key.
    return role == ButtonRole::Default || role == ButtonRole::Cancel ? findButton(content_, ButtonRole::Close) : nullptr;
}

// In a layout, only a true "visible" acts, by showing the window; false leaves it as it is.
void Window::describeKind(ClassRegistry &r) {
    r.define<Window>(kWindowClassName)
        .summary("a window: a title, a frame and a content view; Return and Escape press its default and cancel buttons")
        .attribute("title", "title", &Window::title, &Window::setTitle)
        .property("identifier", &Window::identifier, &Window::setIdentifier, kinds::kSelf)
        .property("visible", &Window::isVisible)
        .attribute("frame", "frame", &Window::frame, &Window::setFrame)
        .property("contentView", [](const Window &w) { return Value(std::shared_ptr<Object>(w.contentView())); })
        .layoutChild<View>("content", "a view", &Window::setContentView)
        .layoutTruth(
            "visible", [](Window &w, bool shown) { if (shown) w.makeKeyAndOrderFront(); }, LayoutStage::AfterAwake)
        // Return or Escape pressed in the window on top: its default or cancel button.
        .userAction({.verb = "key",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             const std::string &key = s.subject().get_ref<const std::string &>();
                             // Any key but "return" gives Cancel here, but the next line fails for
                             // unknown keys and fail does not return, so that role goes unused.
                             ButtonRole role = key == "return" ? ButtonRole::Default : ButtonRole::Cancel;
                             if (key != "return" && key != "escape") s.fail("the key \"return\" or \"escape\"");
                             auto session = Application::shared().currentModalSession();
                             if (!session || session->kind() != ModalSession::Kind::Window) s.fail("a window on top for the key");
                             // The button is stored as a plain View; perform may cast it back
                             // statically because buttonWithRole yields nothing but buttons.
                             a.control = session->window()->buttonWithRole(role);
                             a.text = key;
                             if (!a.control)
                                 s.fail(std::string(role == ButtonRole::Default ? "a default" : "a cancel") + " button in the window on top",
                                        "none is shown and enabled");
                         },
                     .perform = [](const UserAct &a) { static_cast<Button &>(*a.control).performClick(); }});
}

}  // namespace vdz::ui
