#pragma once
// The address book picker's content view: the tab view of the PC and the device address book
// beside the destination list, translated when the picker opens.
#include <cstdint>
#include <memory>

#include "common/BasicPDEView.h"
#include "platform/ui/TabView.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class AddressBookView : public BasicPdeView {
public:
    AddressBookView();
    ~AddressBookView() override;

    // Item 0 is the PC address book, item 1 the device address book.
    void selectTab(int64_t index);
    int64_t selectedTabIndex() const;
    // Translates the window's title and every control of the view.
    void initializeControls();

    std::shared_ptr<vdz::ui::TabView> addressSourceTabView;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
