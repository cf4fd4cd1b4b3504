// The fax setting dialog's classes as the "FaxSetting" layout names them.
#include "VuruzoDozPDE/Sources/AddressBookController.h"
#include "VuruzoDozPDE/Sources/AddressBookView.h"
#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "VuruzoDozPDE/Sources/FaxSettingView.h"
#include "platform/ui/ClassRegistry.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// Ties the names used by the layout to members of the C++ classes: outlet for a control or object
// that the layout connects, property for a value read or set by key, action for a method that a
// control calls. The string is the contract and the member's own name is not, so a member can be
// renamed, while a changed string no longer matches the layout or the code that uses it as a key.
// Action names end in a colon, as selectors with one argument do.
void registerFaxSettingClasses() {
    auto &registry = vdz::ui::ClassRegistry::shared();
    // Defining a class again only extends it, so this holds also when the base view is
    // registered already.
    BasicPdeView::registerClass();
    // addRecipient in the fax setting controller makes a record of this class for each
    // destination, and the code then reads name and phoneNumber from it by key, not through the
    // C++ type.
    AddressInformation::registerClass();

    using V = FaxSettingView;
    // Only outlets are added here: the view itself gets no actions and no values by key.
    // FaxSettingController::createDialog gives it the bundle and the PPD, then has it initialize
    // its controls. BasicPdeView is named as its base and is registered above.
    registry.define<V, BasicPdeView>("FaxSettingView")
        .outlet("destNameLabel", &V::destNameLabel)
        .outlet("destPhoneNumberLabel", &V::destPhoneNumberLabel)
        .outlet("recipientListLabel", &V::recipientListLabel)
        .outlet("addAddressButton", &V::addAddressButton)
        .outlet("editAddressButton", &V::editAddressButton)
        .outlet("deleteAddressButton", &V::deleteAddressButton)
        .outlet("addToAddressBookButton", &V::addToAddressBookButton)
        .outlet("addressBookFileLabel", &V::addressBookFileLabel)
        .outlet("lookUpAddressBookButton", &V::lookUpAddressBookButton)
        .outlet("lookUpDeviceDataButton", &V::lookUpDeviceDataButton)
        .outlet("authorizationGroupBox", &V::authorizationGroupBox)
        .outlet("passwordLabel", &V::passwordLabel)
        .outlet("delayedSendGroupBox", &V::delayedSendGroupBox)
        .outlet("delayedSendCheckbox", &V::delayedSendCheckbox)
        .outlet("delayedTimeLabel", &V::delayedTimeLabel)
        .outlet("startButton", &V::startButton)
        .outlet("stopButton", &V::stopButton);

    // Has the same base as FaxSettingView but adds just one outlet, the tab view of the address
    // sources.
    registry.define<AddressBookView, BasicPdeView>("AddressBookView")
        .outlet("addressSourceTabView", &AddressBookView::addressSourceTabView);

    using P = AddressBookController;
    // Three address sources stand side by side: PC, device and directory. Each has a search field,
    // a list, a table view, a flag that allows adding and an add action. PC and device also have a
    // property flag, a show action and a sort action; the directory has a status and a search
    // action instead. The user and group property panels each have a dictionary and a close action
    // of their own. A further source would need its own set of names here.
    registry.define<P>("AddressBookController")
        .property("pcAddressSearchField", &P::pcAddressSearchField)
        .property("deviceAddressSearchField", &P::deviceAddressSearchField)
        .property("canAddPCAddressData", &P::canAddPCAddressData)
        .property("canShowPCAddressProperty", &P::canShowPCAddressProperty)
        .property("canAddDeviceAddressData", &P::canAddDeviceAddressData)
        .property("canShowDeviceAddressProperty", &P::canShowDeviceAddressProperty)
        .property("canRemoveDestinationAddress", &P::canRemoveDestinationAddress)
        .property("directoryAddressSearchField", &P::directoryAddressSearchField)
        .property("directoryStatus", &P::directoryStatus)
        .property("canAddDirectoryAddressData", &P::canAddDirectoryAddressData)
        .outlet("directoryAddressList", &P::directoryAddressList)
        .outlet("directoryAddressTableView", &P::directoryAddressTableView)
        .action("addSelectedDirectoryAddressData:", &P::addSelectedDirectoryAddressData)
        .action("searchDirectoryAddressData:", &P::searchDirectoryAddressData)
        .outlet("addressBookSettingPanel", &P::addressBookSettingPanel)
        .outlet("addressArrayController", &P::addressArrayController)
        .outlet("addressFileList", &P::addressFileList)
        .outlet("pcAddressList", &P::pcAddressList)
        .outlet("pcAddressTableView", &P::pcAddressTableView)
        .outlet("deviceAddressList", &P::deviceAddressList)
        .outlet("deviceAddressTableView", &P::deviceAddressTableView)
        .outlet("userPropertyPanel", &P::userPropertyPanel)
        .outlet("groupPropertyPanel", &P::groupPropertyPanel)
        .outlet("userPropertyDictionary", &P::userPropertyDictionary)
        .outlet("groupPropertyDictionary", &P::groupPropertyDictionary)
        .outlet("groupMemberList", &P::groupMemberList)
        .action("addSelectedPCAddressData:", &P::addSelectedPCAddressData)
        .action("addSelectedDeviceAddressData:", &P::addSelectedDeviceAddressData)
        .action("deleteAddressInfo:", &P::deleteAddressInfo)
        .action("showPCAddressProperty:", &P::showPCAddressProperty)
        .action("showDevicePCAddressProperty:", &P::showDevicePCAddressProperty)
        .action("closeUserProperty:", &P::closeUserProperty)
        .action("closeGroupProperty:", &P::closeGroupProperty)
        .action("saveAddressSetting:", &P::saveAddressSetting)
        .action("cancelAddressSetting:", &P::cancelAddressSetting)
        .action("showHelpBook:", &P::showHelpBook)
        .action("sortPCAddressData:", &P::sortPCAddressData)
        .action("sortDeviceAddressData:", &P::sortDeviceAddressData);

    using C = FaxSettingController;
    // The strings given to setValue_forKey and keyPathsForValuesAffectingValueForKey in the
    // controller must be spelled as they are here. canAddAddress and isDelayedTime are bound to
    // const methods without a setter, so they are worked out on each read from addressPhoneNumber
    // and delayedPrint. For canAddToAddressFile a write reaches the stored field but a read does
    // not look at it: with one recipient selected and no address file available, it reads false
    // whatever was stored.
    registry.define<C>("FaxSettingController")
        .property("addressName", &C::addressName)
        .property("addressPhoneNumber", &C::addressPhoneNumber)
        .property("password", &C::password)
        .property("delayedPrint", &C::delayedPrint)
        .property("delayedTime", &C::delayedTime, &C::setDelayedTime)
        .property("isAddressFileAvailable", &C::isAddressFileAvailable)
        .property("canEditAddress", &C::canEditAddress)
        .property("canDeleteAddress", &C::canDeleteAddress)
        // Read through the rule, so that a change of the file's availability shows at once;
        // the selection observer stores the same value.
        .property(
            "canAddToAddressFile", [](const C &c) { return vdz::ui::Value(c.canAddToAddressFileRule()); },
            [](C &c, const vdz::ui::Value &v) { c.canAddToAddressFile = v.boolValue(); })
        .property("canAddAddress", &C::canAddAddress)
        .property("isDelayedTime", &C::isDelayedTime)
        .outlet("faxSettingPanel", &C::faxSettingPanel)
        .outlet("addressArrayController", &C::addressArrayController)
        .outlet("addressFileList", &C::addressFileList)
        .outlet("addressBookController", &C::addressBookController)
        .outlet("addressNameTextField", &C::addressNameTextField)
        .outlet("addressPhoneNumberTextField", &C::addressPhoneNumberTextField)
        .outlet("passwordTextField", &C::passwordTextField)
        .action("addAddressInfo:", &C::addAddressInfo)
        .action("editAddressInfo:", &C::editAddressInfo)
        .action("deleteAddressInfo:", &C::deleteAddressInfo)
        .action("startSending:", &C::startSending)
        .action("stopSending:", &C::stopSending)
        .action("selectAddressBook:", &C::selectAddressBook)
        .action("lookupAddressBook:", &C::lookupAddressBook)
        .action("lookupDeviceData:", &C::lookupDeviceData)
        .action("addToAddressBook:", &C::addToAddressBook)
        .action("showHelpBook:", &C::showHelpBook);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
