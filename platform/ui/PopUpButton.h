#pragma once
// A popup button: a list of items, one of them selected. Item titles are unique within the
// popup: adding a title that is already there removes the earlier item, so an item is always
// found by its title.
//
// Ownership: the popup holds its items; an item knows its popup weakly. Indexes count items
// from 0; -1 is "none". Failure: selecting an index out of range selects nothing (-1);
// removing one does nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/MenuItem.h"

namespace vdz::ui {

class ClassRegistry;

class PopUpButton : public Control {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    PopUpButton();
    ~PopUpButton() override;

    const std::vector<std::shared_ptr<MenuItem>> &itemArray() const { return items_; }
    int64_t numberOfItems() const { return static_cast<int64_t>(items_.size()); }
    std::vector<std::string> itemTitles() const;
    std::shared_ptr<MenuItem> itemAtIndex(int64_t index) const;
    std::shared_ptr<MenuItem> itemWithTitle(const std::string &title) const;
    std::shared_ptr<MenuItem> lastItem() const;
    // -1 when there is none.
    int64_t indexOfItemWithTitle(const std::string &title) const;
    int64_t indexOfItem(const std::shared_ptr<MenuItem> &item) const;
    int64_t indexOfItemWithRepresentedObject(const Value &object) const;
    int64_t indexOfItemWithTag(int64_t tag) const;

    // The first item added to an empty popup becomes the selected one.
    void addItemWithTitle(const std::string &title);
    void addItemsWithTitles(const std::vector<std::string> &titles);
    void insertItemWithTitle_atIndex(const std::string &title, int64_t index);
    // Adds an item made elsewhere (a layout's); an item of the same title that was there goes.
    void addItem(const std::shared_ptr<MenuItem> &item);
    void removeItemWithTitle(const std::string &title);
    void removeItemAtIndex(int64_t index);
    void removeAllItems();

    // -1 when nothing is selected.
    int64_t indexOfSelectedItem() const { return selected_; }
    std::shared_ptr<MenuItem> selectedItem() const;
    std::string titleOfSelectedItem() const;
    void selectItemAtIndex(int64_t index);
    void selectItemWithTitle(const std::string &title);
    void selectItem(const std::shared_ptr<MenuItem> &item);
    // Selects the first item with the tag; false when there is none.
    bool selectItemWithTag(int64_t tag);

    // The user's pick: selects the item (its bindings follow) and sends the action, also when
    // it was selected already. False when there is no such enabled item or the popup is
    // disabled.
    bool userSelectItemAtIndex(int64_t index);

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    friend class MenuItem;
    void itemChanged();
    void adopt(const std::shared_ptr<MenuItem> &item);
    void insertItem(const std::shared_ptr<MenuItem> &item, int64_t index);
    void setSelected(int64_t index);
    void rebuildFromContent();
    std::vector<std::shared_ptr<MenuItem>> items_;
    int64_t selected_ = -1;
    Value content_;
    Value contentValues_;
    bool hasContent_ = false, hasContentValues_ = false;
};

}  // namespace vdz::ui
