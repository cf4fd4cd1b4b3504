#include "platform/ui/MenuItem.h"

#include "platform/ui/PopUpButton.h"

namespace vdz::ui {

MenuItem::MenuItem() { setFollowedByFrontEnds(true); }
MenuItem::MenuItem(const std::string &title) : title_(title) { setFollowedByFrontEnds(true); }
MenuItem::~MenuItem() = default;

void MenuItem::changed(const std::string &key) {
    didChangeValueForKey(key);
    if (auto p = popUp_.lock()) p->itemChanged();
}

void MenuItem::setTitle(const std::string &title) {
    auto p = popUp_.lock();
    if (p) p->willChangeValueForKey("items");
    willChangeValueForKey("title");
    title_ = title;
    changed("title");
}

void MenuItem::setRepresentedObject(const Value &object) {
    auto p = popUp_.lock();
    if (p) p->willChangeValueForKey("items");
    willChangeValueForKey("representedObject");
    representedObject_ = object;
    changed("representedObject");
}

void MenuItem::setTag(int64_t tag) {
    auto p = popUp_.lock();
    if (p) p->willChangeValueForKey("items");
    willChangeValueForKey("tag");
    tag_ = tag;
    changed("tag");
}

void MenuItem::setEnabled(bool enabled) {
    auto p = popUp_.lock();
    if (p) p->willChangeValueForKey("items");
    willChangeValueForKey("enabled");
    enabled_ = enabled;
    changed("enabled");
}

}  // namespace vdz::ui
