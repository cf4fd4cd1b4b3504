#include "platform/ui/Window.h"

#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace vdz::ui {

Window::Window() { setFollowedByFrontEnds(true); }

Window::~Window() {
    if (content_) content_->window_.reset();
}

void Window::setTitle(const std::string &title) {
    willChangeValueForKey("title");
    title_ = title;
    didChangeValueForKey("title");
}

void Window::setFrame(const Rect &frame) {
    willChangeValueForKey("frame");
    frame_ = frame;
    didChangeValueForKey("frame");
}

void Window::setIdentifier(const std::string &identifier) {
    willChangeValueForKey("identifier");
    identifier_ = identifier;
    didChangeValueForKey("identifier");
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
    willChangeValueForKey("visible");
    visible_ = true;
    didChangeValueForKey("visible");
    Application::shared().windowShown(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::orderOut() {
    if (!visible_) return;
    auto keep = weak_from_this().lock();
    willChangeValueForKey("visible");
    visible_ = false;
    didChangeValueForKey("visible");
    Application::shared().windowHidden(*this);
}

std::shared_ptr<View> Window::viewWithIdentifier(const std::string &identifier) const {
    return content_ ? content_->viewWithIdentifier(identifier) : nullptr;
}

}  // namespace vdz::ui
