#pragma once
// The Vuruzo Doz panel's view: the four fax options, each a title and a popup, the sender
// name, and the defaults and address book buttons.
#include <memory>

#include "common/BasicPDEView.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class VuruzoDozPdeView : public BasicPdeView {
public:
    VuruzoDozPdeView();
    ~VuruzoDozPdeView() override;

    // Fills the option popups from the PPD and translates the other texts.
    void initializeControls();

    std::shared_ptr<vdz::ui::TextField> imageQualityTitle;
    std::shared_ptr<vdz::ui::PopUpButton> imageQualityPopup;
    std::shared_ptr<vdz::ui::TextField> reportOptionTitle;
    std::shared_ptr<vdz::ui::PopUpButton> reportOptionPopup;
    std::shared_ptr<vdz::ui::Box> coverSettingGroup;
    std::shared_ptr<vdz::ui::TextField> coverPageTitle;
    std::shared_ptr<vdz::ui::PopUpButton> coverPagePopup;
    std::shared_ptr<vdz::ui::TextField> senderModeTitle;
    std::shared_ptr<vdz::ui::PopUpButton> senderModePopup;
    std::shared_ptr<vdz::ui::TextField> senderNameTitle;
    std::shared_ptr<vdz::ui::TextField> senderNameTextEdit;
    std::shared_ptr<vdz::ui::Button> addressBookButton;
    std::shared_ptr<vdz::ui::Button> defaultsButton;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
