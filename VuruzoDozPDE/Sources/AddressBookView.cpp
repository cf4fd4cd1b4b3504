/*
 * Forwards tab selection to a tab view that may be unset, in which case selecting does nothing and
 * the index reads -1, and starts the translation of the controls.
 */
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

void AddressBookView::initializeControls() { localizeDialogControls(); }

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
