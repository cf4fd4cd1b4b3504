#pragma once
// One item of a popup button: a title, a tag and a represented object. The popup holds its
// items; an item knows its popup weakly and tells it of every change of its own.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

class PopUpButton;

class MenuItem : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    MenuItem();
    explicit MenuItem(const std::string &title);
    ~MenuItem() override;

    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);
    const Value &representedObject() const { return representedObject_; }
    void setRepresentedObject(const Value &object);
    int64_t tag() const { return tag_; }
    void setTag(int64_t tag);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    std::shared_ptr<PopUpButton> popUpButton() const { return popUp_.lock(); }

private:
    friend class PopUpButton;
    template <class T, class U>
    void setAndTell(const std::string &key, T &field, U &&value);
    std::string title_;
    Value representedObject_;
    int64_t tag_ = 0;
    bool enabled_ = true;
    std::weak_ptr<PopUpButton> popUp_;
};

}  // namespace vdz::ui
