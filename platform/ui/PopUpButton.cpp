/*
 * Keeps an ordered list of menu items and the index of the chosen one, -1 for none. Inserting a
 * title that is already there replaces the old item, and edits to the list move the index so that
 * the same item stays chosen where it can. List changes are announced under "items" and index
 * changes under "selectedIndex", the list first. Content bindings rebuild the list, while
 * selection bindings set the index. A user's pick also writes back to the bindings and sends the
 * action, which the plain select methods do not.
 */
#include "platform/ui/PopUpButton.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

namespace vdz::ui {

PopUpButton::PopUpButton() = default;

// An item held elsewhere can outlive the button, so its reference back to the button is cleared.
PopUpButton::~PopUpButton() {
    for (auto &item : items_) item->popUp_.reset();
}

// Sends the did half alone; no willChangeValueForKey comes before it here.
void PopUpButton::itemChanged() { didChangeValueForKey("items"); }

std::vector<std::string> PopUpButton::itemTitles() const {
    std::vector<std::string> out;
    out.reserve(items_.size());
    for (const auto &i : items_) out.push_back(i->title());
    return out;
}

// An index out of range gives null, so the -1 of a failed lookup can be passed straight in, as
// itemWithTitle and selectedItem do.
std::shared_ptr<MenuItem> PopUpButton::itemAtIndex(int64_t index) const {
    if (index < 0 || index >= numberOfItems()) return nullptr;
    return items_[static_cast<size_t>(index)];
}

std::shared_ptr<MenuItem> PopUpButton::itemWithTitle(const std::string &title) const {
    return itemAtIndex(indexOfItemWithTitle(title));
}

std::shared_ptr<MenuItem> PopUpButton::lastItem() const { return items_.empty() ? nullptr : items_.back(); }

// The match is exact, case included, and the first one wins.
int64_t PopUpButton::indexOfItemWithTitle(const std::string &title) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->title() == title) return static_cast<int64_t>(i);
    return -1;
}

int64_t PopUpButton::indexOfItem(const std::shared_ptr<MenuItem> &item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == item) return static_cast<int64_t>(i);
    return -1;
}

int64_t PopUpButton::indexOfItemWithRepresentedObject(const Value &object) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->representedObject() == object) return static_cast<int64_t>(i);
    return -1;
}

int64_t PopUpButton::indexOfItemWithTag(int64_t tag) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->tag() == tag) return static_cast<int64_t>(i);
    return -1;
}

// shared_from_this throws while no shared pointer holds the button, so items cannot be added from
// its constructor.
void PopUpButton::adopt(const std::shared_ptr<MenuItem> &item) {
    item->popUp_ = std::static_pointer_cast<PopUpButton>(shared_from_this());
}

void PopUpButton::setSelected(int64_t index) {
    // With three items, 3 or -5 both become -1, so a bad index clears the selection instead of
    // being ignored.
    if (index < -1 || index >= numberOfItems()) index = -1;
    if (index == selected_) return;
    changeValueForKey("selectedIndex", selected_, index);
}

void PopUpButton::insertItemWithTitle_atIndex(const std::string &title, int64_t index) {
    insertItem(std::make_shared<MenuItem>(title), index);
}

void PopUpButton::addItem(const std::shared_ptr<MenuItem> &item) {
    if (item) insertItem(item, numberOfItems());
}

// The item must not be null; addItem checks this, but here its title is read at once. Take A, B, C
// with C chosen (2) and a new A inserted at 3: the old A goes, index becomes 2 and selected 1, and
// the list ends as B, C, A with C still chosen.
void PopUpButton::insertItem(const std::shared_ptr<MenuItem> &item, int64_t index) {
    const std::string title = item->title();
    willChangeValueForKey("items");
    int64_t selected = selected_;
    // Titles are unique: the item of that title that was there goes first.
    if (int64_t old = indexOfItemWithTitle(title); old >= 0) {
        items_[static_cast<size_t>(old)]->popUp_.reset();
        items_.erase(items_.begin() + old);
        if (old < index) --index;
        if (selected == old) selected = -1;
        else if (selected > old) --selected;
    }
    index = std::clamp<int64_t>(index, 0, numberOfItems());
    // Adopting comes after the old item was released: if the very same item is inserted again, its
    // reference to the button is set anew and not left empty.
    adopt(item);
    items_.insert(items_.begin() + index, item);
    // An item put at or before the chosen one pushes it one place on: inserting at 0 turns a
    // selection of 0 into 1.
    if (selected >= index) ++selected;
    // With nothing chosen, or when the chosen item was the one replaced, the first item is
    // selected. This is also how the first item added to an empty button becomes the choice.
    if (selected < 0) selected = 0;
    didChangeValueForKey("items");
    // The index is announced after the list, so observers of "selectedIndex" look it up in the new
    // items.
    if (selected != selected_) {
        changeValueForKey("selectedIndex", selected_, selected);
    }
}

void PopUpButton::addItemWithTitle(const std::string &title) { insertItemWithTitle_atIndex(title, numberOfItems()); }

// A repeated title moves to its later place: "A", "B", "A" added to an empty button leaves B, A,
// with B chosen because the first A was the selection and went.
void PopUpButton::addItemsWithTitles(const std::vector<std::string> &titles) {
    for (const auto &t : titles) addItemWithTitle(t);
}

// An unknown title gives -1, which removeItemAtIndex ignores.
void PopUpButton::removeItemWithTitle(const std::string &title) { removeItemAtIndex(indexOfItemWithTitle(title)); }

void PopUpButton::removeItemAtIndex(int64_t index) {
    if (index < 0 || index >= numberOfItems()) return;
    willChangeValueForKey("items");
    items_[static_cast<size_t>(index)]->popUp_.reset();
    items_.erase(items_.begin() + index);
    int64_t selected = selected_;
    // Removing the chosen item falls back to the first one, or to -1 when the list is empty.
    // Removing an earlier one shifts the index: with 2 chosen, removing 0 leaves 1.
    if (selected == index) selected = items_.empty() ? -1 : 0;
    else if (selected > index) --selected;
    didChangeValueForKey("items");
    if (selected != selected_) {
        changeValueForKey("selectedIndex", selected_, selected);
    }
}

void PopUpButton::removeAllItems() {
    if (items_.empty()) return;
    willChangeValueForKey("items");
    for (auto &i : items_) i->popUp_.reset();
    items_.clear();
    didChangeValueForKey("items");
    setSelected(-1);
}

std::shared_ptr<MenuItem> PopUpButton::selectedItem() const { return itemAtIndex(selected_); }

std::string PopUpButton::titleOfSelectedItem() const {
    auto item = selectedItem();
    return item ? item->title() : std::string();
}

void PopUpButton::selectItemAtIndex(int64_t index) { setSelected(index); }

void PopUpButton::selectItemWithTitle(const std::string &title) { setSelected(indexOfItemWithTitle(title)); }

// A null item, or one that is not in this list, clears the selection.
void PopUpButton::selectItem(const std::shared_ptr<MenuItem> &item) { setSelected(item ? indexOfItem(item) : -1); }

// Unlike the other select methods, an unknown tag leaves the selection as it was.
bool PopUpButton::selectItemWithTag(int64_t tag) {
    int64_t index = indexOfItemWithTag(tag);
    if (index < 0) return false;
    setSelected(index);
    return true;
}

// Refuses without changing anything if the item is absent or disabled, or the control is not
// enabled. Picking the item already chosen still writes the bindings and sends the action, because
// only setSelected stops early on an equal index.
bool PopUpButton::userSelectItemAtIndex(int64_t index) {
    // Holding the item here keeps its title and object readable even if one of the pushes below
    // rebuilds the list.
    auto item = itemAtIndex(index);
    if (!item || !item->isEnabled() || !isEffectivelyEnabled()) return false;
    setSelected(index);
    pushBindingValue("selectedIndex", Value(index));
    pushBindingValue("selectedValue", Value(item->title()));
    pushBindingValue("selectedObject", item->representedObject());
    // The action goes out last, so its receiver finds the selection set and the bindings already
    // pushed.
    sendAction();
    return true;
}

bool PopUpButton::acceptsBinding(std::string_view binding) const {
    return binding == "content" || binding == "contentValues" || binding == "selectedIndex" ||
           binding == "selectedValue" || binding == "selectedObject" || Control::acceptsBinding(binding);
}

// Replaces all items from the content bindings, then restores the selection from the first bound
// of selectedIndex, selectedValue and selectedObject. With none of them bound, the first item
// stays chosen, since adding to the emptied list selects index 0.
void PopUpButton::rebuildFromContent() {
    const Value::List &objects = content_.listValue();
    const Value::List &titles = contentValues_.listValue();
    // The flag and not the list's length picks the source: an empty contentValues list gives no
    // items even if content has some.
    size_t n = hasContentValues_ ? titles.size() : objects.size();
    willChangeValueForKey("items");
    for (auto &i : items_) i->popUp_.reset();
    items_.clear();
    didChangeValueForKey("items");
    setSelected(-1);
    for (size_t i = 0; i < n; ++i) {
        std::string title = hasContentValues_ ? titles[i].stringValue() : objects[i].stringValue();
        addItemWithTitle(title);
        // The lookup cannot miss, as the item of this title was added just before. The lists may
        // differ in length: with three titles and two objects, the third item gets no object.
        if (hasContent_ && i < objects.size()) itemWithTitle(title)->setRepresentedObject(objects[i]);
    }
    // The selection bindings decide which item shows once the items are there again.
    if (isBound("selectedIndex")) setSelected(currentBoundValue("selectedIndex").integerValue());
    else if (isBound("selectedValue")) selectItemWithTitle(currentBoundValue("selectedValue").stringValue());
    else if (isBound("selectedObject")) setSelected(indexOfItemWithRepresentedObject(currentBoundValue("selectedObject")));
}

void PopUpButton::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "content") {
        content_ = value;
        hasContent_ = true;
        rebuildFromContent();
    } else if (binding == "contentValues") {
        contentValues_ = value;
        hasContentValues_ = true;
        rebuildFromContent();
    } else if (binding == "selectedIndex") {
        // Null clears the selection here instead of being read as a number.
        setSelected(value.isNull() ? -1 : value.integerValue());
    } else if (binding == "selectedValue") {
        // A value that matches no title also clears the selection, since the lookup gives -1.
        selectItemWithTitle(value.stringValue());
    } else if (binding == "selectedObject") {
        setSelected(indexOfItemWithRepresentedObject(value));
    } else {
        Control::applyBindingValue(binding, value);
    }
}

void PopUpButton::describeKind(ClassRegistry &r) {
    // The selectedIndex attribute is applied after the children because setSelected turns an index
    // beyond the present items into -1.
    r.define<PopUpButton, Control>(kPopUpButtonClassName)
        .summary("a list of items of which one is chosen")
        .treeText([](const PopUpButton &popup) {
            std::string line = " items=[";
            for (int64_t i = 0; i < popup.numberOfItems(); ++i) {
                auto item = popup.itemAtIndex(i);
                if (i) line += ", ";
                if (i == popup.indexOfSelectedItem()) line += "*";
                line += TextRenderer::quote(item->title());
                if (!item->isEnabled()) line += " (disabled)";
            }
            return line + "]";
        })
        .takesLabel()
        .attribute("selectedIndex", "selectedIndex", &PopUpButton::indexOfSelectedItem, &PopUpButton::selectItemAtIndex, LayoutStage::AfterChildren)
        .property("indexOfSelectedItem", &PopUpButton::indexOfSelectedItem)
        .property("titleOfSelectedItem", &PopUpButton::titleOfSelectedItem)
        .property("itemTitles", [](const PopUpButton &p) {
            Value::List out;
            for (const auto &t : p.itemTitles()) out.emplace_back(t);
            return Value(std::move(out));
        })
        .property("selectedItem", [](const PopUpButton &p) { return Value(std::shared_ptr<Object>(p.selectedItem())); })
        .layoutChildren<MenuItem>("items", "a menu item", kMenuItemClassName, &PopUpButton::addItem, "title")
        .userAction({.verb = "select",
                     .args = {{"item", StepArg::Text}},
                     .noun = "a popup button",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             auto &popup = static_cast<PopUpButton &>(*a.control);
                             const std::string &title = s["item"].get_ref<const std::string &>();
                             // The title is turned into an index here, and perform uses that index
                             // without looking the title up again.
                             a.index = popup.indexOfItemWithTitle(title);
                             if (a.index < 0) {
                                 std::string items;
                                 for (const auto &t : popup.itemTitles()) items += (items.empty() ? "" : ", ") + TextRenderer::quote(t);
                                 s.fail("an item " + TextRenderer::quote(title) + " in " + TextRenderer::quote(popup.identifier()),
                                        "its items are " + (items.empty() ? "none" : items));
                             }
                             // s.fail must have left already for a missing title, since
                             // itemAtIndex(-1) is null. A disabled item has to fail here because
                             // perform ignores the false that userSelectItemAtIndex returns.
                             if (!popup.itemAtIndex(a.index)->isEnabled()) s.fail("an enabled item " + TextRenderer::quote(title), "it is disabled");
                         },
                     .perform = [](const UserAct &a) { static_cast<PopUpButton &>(*a.control).userSelectItemAtIndex(a.index); }});
}

}  // namespace vdz::ui
