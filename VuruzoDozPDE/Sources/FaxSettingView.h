#pragma once
// The fax setting dialog's content view: its labels, buttons and groups, translated when the
// dialog opens.
#include <memory>

#include "common/BasicPDEView.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class FaxSettingView : public BasicPdeView {
public:
    FaxSettingView();
    ~FaxSettingView() override;

    // Translates the panel's title and every control of the view.
    void initializeControls();

    std::shared_ptr<vdz::ui::TextField> destNameLabel;
    std::shared_ptr<vdz::ui::TextField> destPhoneNumberLabel;
    std::shared_ptr<vdz::ui::TextField> recipientListLabel;
    std::shared_ptr<vdz::ui::Button> addAddressButton;
    std::shared_ptr<vdz::ui::Button> editAddressButton;
    std::shared_ptr<vdz::ui::Button> deleteAddressButton;
    std::shared_ptr<vdz::ui::Button> addToAddressBookButton;
    std::shared_ptr<vdz::ui::TextField> addressBookFileLabel;
    std::shared_ptr<vdz::ui::Button> lookUpAddressBookButton;
    std::shared_ptr<vdz::ui::Button> lookUpDeviceDataButton;
    std::shared_ptr<vdz::ui::Box> authorizationGroupBox;
    std::shared_ptr<vdz::ui::TextField> passwordLabel;
    std::shared_ptr<vdz::ui::Box> delayedSendGroupBox;
    std::shared_ptr<vdz::ui::Button> delayedSendCheckbox;
    std::shared_ptr<vdz::ui::TextField> delayedTimeLabel;
    std::shared_ptr<vdz::ui::Button> startButton;
    std::shared_ptr<vdz::ui::Button> stopButton;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
