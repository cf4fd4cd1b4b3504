#include "VuruzoDozPDE/Sources/AddressBookView.h"

#include "platform/ui/Window.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

AddressBookView::AddressBookView() = default;
AddressBookView::~AddressBookView() = default;

void AddressBookView::selectTab(int64_t index) {
    if (addressSourceTabView) addressSourceTabView->selectTabViewItemAtIndex(index);
}

int64_t AddressBookView::selectedTabIndex() const {
    return addressSourceTabView ? addressSourceTabView->indexOfSelectedTabViewItem() : -1;
}

void AddressBookView::initializeControls() {
    // The window's title comes from the default table only, not from the printer model's.
    if (auto panel = window(); panel && thisBundle)
        panel->setTitle(thisBundle->localizedStringForKey_value_table(panel->title(), std::nullopt, std::nullopt));
    auto views = subviews();
    for (const auto &view : views) localizeControl(view);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
