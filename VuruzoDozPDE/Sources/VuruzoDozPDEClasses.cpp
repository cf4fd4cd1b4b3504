// The plug-in's classes as the toolkit's layouts name them.
#include <mutex>

#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEView.h"
#include "platform/ui/ClassRegistry.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// Ties the names written in the layouts to C++ members, so that loading a layout can fill the
// outlets and route the actions. A renamed outlet or action string no longer meets its layout, and
// no compiler reports it.
void VuruzoDozPdeInterface::registerClasses() {
    static std::once_flag once;
    // Each panel's initialisation comes here, yet the registry is filled once; if the lambda
    // throws, call_once leaves the flag unset and the next panel tries again.
    std::call_once(once, [] {
        auto &registry = vdz::ui::ClassRegistry::shared();
        // The base comes first because the view's definition below names BasicPdeView as its base.
        BasicPdeView::registerClass();
        using V = VuruzoDozPdeView;
        registry.define<V, BasicPdeView>("VuruzoDozPdeView")
            .outlet("imageQualityTitle", &V::imageQualityTitle)
            .outlet("imageQualityPopup", &V::imageQualityPopup)
            .outlet("reportOptionTitle", &V::reportOptionTitle)
            .outlet("reportOptionPopup", &V::reportOptionPopup)
            .outlet("coverSettingGroup", &V::coverSettingGroup)
            .outlet("coverPageTitle", &V::coverPageTitle)
            .outlet("coverPagePopup", &V::coverPagePopup)
            .outlet("senderModeTitle", &V::senderModeTitle)
            .outlet("senderModePopup", &V::senderModePopup)
            .outlet("senderNameTitle", &V::senderNameTitle)
            .outlet("senderNameTextEdit", &V::senderNameTextEdit)
            .outlet("addressBookButton", &V::addressBookButton)
            .outlet("defaultsButton", &V::defaultsButton);
        registerFaxSettingClasses();
        using I = VuruzoDozPdeInterface;
        // The controller is the owner passed to the layout loader, and its outlets are what
        // panelView and shouldPrint check after loading.
        registry.define<I>("VuruzoDozPdeInterface")
            .outlet("vuruzoDozView", &I::vuruzoDozView)
            .outlet("detailedFaxSettingContoller", &I::detailedFaxSettingContoller)
            .outlet("senderNameTextField", &I::senderNameTextField)
            .outlet("addressBookButton", &I::addressBookButton)
            .action("uiValueDidChange:", &I::uiValueDidChange)
            .action("setDefaults:", &I::setDefaults)
            .action("launchAddressBook:", &I::launchAddressBook);
    });
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
