#pragma once
// A window: a title, a frame and a content view. A shown window is held by the application's
// window list until it is hidden.
//
// Ownership: the window holds its content view, which holds everything inside it; the content
// view knows its window weakly. Frames are in points.
#include <memory>
#include <string>

#include "platform/ui/Geometry.h"
#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

class Button;
class View;
enum class ButtonRole;

class Window : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    Window();
    ~Window() override;

    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);
    const Rect &frame() const { return frame_; }
    void setFrame(const Rect &frame);
    // The window's id in its layout.
    const std::string &identifier() const { return identifier_; }
    void setIdentifier(const std::string &identifier);
    std::shared_ptr<View> contentView() const { return content_; }
    void setContentView(const std::shared_ptr<View> &view);

    bool isVisible() const { return visible_; }
    // Shows the window.
    void makeKeyAndOrderFront();
    void orderFront() { makeKeyAndOrderFront(); }
    // Hides the window; a modal run on it goes on until it is stopped.
    void orderOut();
    void close() { orderOut(); }

    std::shared_ptr<View> viewWithIdentifier(const std::string &identifier) const;
    // The shown, enabled push button with the role (the first in layout order): what Return
    // (Default) or Escape and the window's close (Cancel) press; without one, the window's
    // Close button. Null when there is none.
    std::shared_ptr<Button> buttonWithRole(ButtonRole role) const;

private:
    std::string title_, identifier_;
    Rect frame_;
    std::shared_ptr<View> content_;
    bool visible_ = false;
};

}  // namespace vdz::ui
