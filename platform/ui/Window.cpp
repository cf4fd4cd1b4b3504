#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/ClassNames.h"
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
    if (content_) content_->window_.reset();
    content_ = view;
    if (content_) {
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
    auto keep = weak_from_this().lock();
    changeValueForKey("visible", visible_, false);
    Application::shared().windowHidden(*this);
}

std::shared_ptr<View> Window::viewWithIdentifier(const std::string &identifier) const {
    return content_ ? content_->viewWithIdentifier(identifier) : nullptr;
}

void Window::describeKind(ClassRegistry &r) {
    r.define<Window>(kWindowClassName)
        .property("title", &Window::title, &Window::setTitle, kinds::kSelf)
        .property("identifier", &Window::identifier, &Window::setIdentifier, kinds::kSelf)
        .property("visible", &Window::isVisible)
        .property(
            "frame", [](const Window &w) { return kinds::frameValue(w.frame()); },
            [](Window &w, const Value &x) { w.setFrame(kinds::rectOf(x)); }, kinds::kSelf)
        .property("contentView", [](const Window &w) { return Value(std::shared_ptr<Object>(w.contentView())); })
        .layoutText("title", &Window::setTitle)
        .layoutFrame("frame", &Window::setFrame)
        .layoutChild<View>("content", "a view", &Window::setContentView)
        .layoutTruth(
            "visible", [](Window &w, bool shown) { if (shown) w.makeKeyAndOrderFront(); }, LayoutStage::AfterAwake);
}

}  // namespace vdz::ui
