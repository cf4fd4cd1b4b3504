/*
 * A menu item's setters all go through one helper, setAndTell, which wraps the change of the
 * item's own key in messages to the popup that holds it. The key is announced through
 * changeValueForKey, so observers of the item and the front ends hear of it as well. describeKind
 * gives the registry the same getters and setters, so layouts and key-value coding take this path
 * too.
 */
#include "platform/ui/MenuItem.h"

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/PopUpButton.h"

namespace vdz::ui {

MenuItem::MenuItem() { setFollowedByFrontEnds(true); }
MenuItem::MenuItem(const std::string &title) : title_(title) { setFollowedByFrontEnds(true); }
MenuItem::~MenuItem() = default;

// The popup shows its items, so a change of one is a change of the popup's items too.
template <class T, class U>
void MenuItem::setAndTell(const std::string &key, T &field, U &&value) {
    // Locked once for the whole change, so the popup told beforehand is the one told afterwards.
    // An item outside a popup skips both calls.
    auto p = popUp_.lock();
    if (p) p->willChangeValueForKey("items");
    changeValueForKey(key, field, std::forward<U>(value));
    if (p) p->itemChanged();
}

void MenuItem::setTitle(const std::string &title) { setAndTell("title", title_, title); }
void MenuItem::setRepresentedObject(const Value &object) { setAndTell("representedObject", representedObject_, object); }
void MenuItem::setTag(int64_t tag) { setAndTell("tag", tag_, tag); }
void MenuItem::setEnabled(bool enabled) { setAndTell("enabled", enabled_, enabled); }

void MenuItem::describeKind(ClassRegistry &r) {
    r.define<MenuItem>(kMenuItemClassName)
        .summary("an item of a popup button: a title, a tag, a represented object")
        .attribute("title", "title", &MenuItem::title, &MenuItem::setTitle)
        .required()
        .property("representedObject", &MenuItem::representedObject, &MenuItem::setRepresentedObject, kinds::kSelf)
        .attribute("tag", "tag", &MenuItem::tag, &MenuItem::setTag)
        .layoutAny("represented", &MenuItem::setRepresentedObject)
        .attribute("enabled", "enabled", &MenuItem::isEnabled, &MenuItem::setEnabled);
}

}  // namespace vdz::ui
