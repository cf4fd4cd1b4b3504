#include "VuruzoDozPDE/Sources/FaxSettingController.h"

#include <chrono>

#include "VuruzoDozPDE/Sources/AddressInfo.h"
#include "VuruzoDozPDE/Sources/FaxJobEntries.h"
#include "VuruzoDozPDE/Sources/FaxSettingView.h"
#include "common/UtilityFunctions.h"
#include "platform/system/System.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

namespace {

constexpr const char *kSelectedObjectsKey = "selectedObjects";
constexpr const char *kHelpFolder = "BrenloVuruzoDozHelp";
constexpr const char *kHelpPage = "set_check_fax_transmission.htm";
// The first system version whose help viewer opens pages by folder and page name.
constexpr int32_t kHelpByFolderVersion = 0x1060;

constexpr uint64_t kAddressNameMaxLength = 32;
constexpr uint64_t kPhoneNumberMaxLength = 50;
constexpr uint64_t kPasswordMaxLength = 4;

std::shared_ptr<InputStringChecker> makeChecker(uint64_t maxLength, const uint16_t *ranges) {
    auto checker = std::make_shared<InputStringChecker>();
    checker->setMaxLength(maxLength);
    checker->setAcceptableCodeRange(ranges);
    return checker;
}

}  // namespace

FaxSettingController::FaxSettingController() = default;

FaxSettingController::~FaxSettingController() {
    if (observingSelection_ && addressArrayController)
        addressArrayController->removeObserver_forKeyPath(this, kSelectedObjectsKey);
}

void FaxSettingController::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &newBundle) {
    if (newBundle == bundle) return;
    bundle = newBundle;
}

void FaxSettingController::setPPD(ppd_file_t *newPPD) { ppd = newPPD; }

void FaxSettingController::setIPAddress(const std::optional<std::string> &address) { printerAddress = address; }

void FaxSettingController::setDelayedTime(Date time) { delayedTimeValue = time; }

bool FaxSettingController::isSending() const { return sendingStatus; }

bool FaxSettingController::canAddAddress() const { return addressPhoneNumber && !addressPhoneNumber->empty(); }

bool FaxSettingController::isDelayedTime() const { return delayedPrint != 0; }

bool FaxSettingController::canAddToAddressFileRule() const {
    return isAddressFileAvailable && addressArrayController && !addressArrayController->selectedObjects().empty();
}

std::vector<std::string> FaxSettingController::keyPathsForValuesAffectingValueForKey(const std::string &key) const {
    auto paths = Object::keyPathsForValuesAffectingValueForKey(key);
    if (key == "delayedTime") paths.emplace_back("delayedPrint");
    else if (key == "canAddAddress") paths.emplace_back("addressPhoneNumber");
    else if (key == "canAddToAddressFile") paths.emplace_back("isAddressFileAvailable");
    // The time control's enabled state follows the check box.
    else if (key == "isDelayedTime") paths.emplace_back("delayedPrint");
    return paths;
}

void FaxSettingController::awakeFromNib() {
    bundle.reset();
    sendingStatus = false;
    canEditAddress = false;
    canDeleteAddress = false;
    isAddressFileAvailable = false;
    canAddToAddressFile = false;

    addressNameFieldFormatter = makeChecker(kAddressNameMaxLength, kAddressNameAcceptableRange);
    addressPhoneNumberFieldFormatter = makeChecker(kPhoneNumberMaxLength, kPhoneNumberAcceptableRange);
    passwordFieldFormatter = makeChecker(kPasswordMaxLength, kPasswordAcceptableRange);

    if (addressArrayController) {
        addressArrayController->setSortDescriptors(
            {SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("name", false),
             SortDescriptor::sortDescriptorWithKey_ascending_caseInsensitive("phoneNumber", false)});
        if (!observingSelection_) {
            addressArrayController->addObserver_forKeyPath_options_context(shared_from_this(), kSelectedObjectsKey,
                                                                           KeyValueObservingOptionNew, nullptr);
            observingSelection_ = true;
        }
    }
}

void FaxSettingController::observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *,
                                                                          const KeyValueChange &, void *) {
    if (keyPath != kSelectedObjectsKey || !addressArrayController) return;
    size_t selected = addressArrayController->selectedObjects().size();
    setValue_forKey(Value(selected == 1), "canEditAddress");
    setValue_forKey(Value(selected >= 1), "canDeleteAddress");
    setValue_forKey(Value(isAddressFileAvailable && selected >= 1), "canAddToAddressFile");
}

void FaxSettingController::createDialog() {
    if (!faxSettingPanel) return;
    if (auto view = std::dynamic_pointer_cast<FaxSettingView>(faxSettingPanel->contentView())) {
        view->setBundle(bundle);
        view->setPPD(ppd);
        view->initializeControls();
    }
    if (addressNameTextField) addressNameTextField->setFormatter(addressNameFieldFormatter);
    if (addressPhoneNumberTextField) addressPhoneNumberTextField->setFormatter(addressPhoneNumberFieldFormatter);
    if (passwordTextField) passwordTextField->setFormatter(passwordFieldFormatter);

    setValue_forKey(Value(""), "addressName");
    setValue_forKey(Value(""), "addressPhoneNumber");
    setValue_forKey(Value(""), "password");
    setValue_forKey(Value(0), "delayedPrint");
    setValue_forKey(Value(std::chrono::system_clock::now()), "delayedTime");

    // The address book files are offered once the picker can use them; until then the list
    // stays empty and adding to a file is not offered.
    if (addressFileList) addressFileList->removeAllObjects();
    setValue_forKey(Value(false), "isAddressFileAvailable");

    auto panel = faxSettingPanel;
    try {
        Application::shared().runModalForWindow(panel);
    } catch (...) {
        // A front end that gave up on the run (a script that does not fit) leaves no dialog
        // on screen.
        panel->orderOut();
        throw;
    }
}

std::string FaxSettingController::localized(const std::string &key) const {
    if (!bundle) return key;
    return bundle->localizedStringForKey_value_table(key, std::nullopt, std::nullopt);
}

int64_t FaxSettingController::runAlert(const std::string &message, const std::string &informative, bool withCancel) const {
    auto alert = Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        localized(message), localized("OK"), withCancel ? std::optional<std::string>(localized("Cancel")) : std::nullopt,
        std::nullopt, informative.empty() ? std::string() : localized(informative));
    return alert->runModal();
}

void FaxSettingController::addRecipient(const std::optional<std::string> &name,
                                        const std::optional<std::string> &phoneNumber) {
    if (!addressArrayController) return;
    auto record = std::make_shared<AddressInformation>();
    record->setName(name);
    record->setPhoneNumber(phoneNumber);
    addressArrayController->addObject(Value(record));
}

void FaxSettingController::addAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    if (addressArrayController->count() >= kMaxFaxRecipients) {
        runAlert("No More Destination", "", false);
        return;
    }
    for (const auto &entry : addressArrayController->arrangedObjects()) {
        auto record = entry.objectValue();
        if (!record) continue;
        if (record->valueForKey("name").optionalString() == addressName &&
            record->valueForKey("phoneNumber").optionalString() == addressPhoneNumber) {
            if (runAlert("Duplicated Address Found", "Add the same address to destinations?", true) != AlertDefaultReturn)
                return;
            break;
        }
    }
    addRecipient(addressName, addressPhoneNumber);
    setValue_forKey(Value(""), "addressName");
    setValue_forKey(Value(""), "addressPhoneNumber");
}

void FaxSettingController::editAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    auto selected = addressArrayController->selectedObjects();
    if (selected.empty()) return;
    Value record = selected.front();
    auto object = record.objectValue();
    if (!object) return;
    setValue_forKey(object->valueForKey("name"), "addressName");
    setValue_forKey(object->valueForKey("phoneNumber"), "addressPhoneNumber");
    addressArrayController->removeObject(record);
}

void FaxSettingController::deleteAddressInfo(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    addressArrayController->removeObjects(addressArrayController->selectedObjects());
}

void FaxSettingController::endDialog(bool sending) {
    if (faxSettingPanel) faxSettingPanel->orderOut();
    Application::shared().stopModal();
    sendingStatus = sending;
}

void FaxSettingController::startSending(const std::shared_ptr<Object> &) {
    if (!addressArrayController) return;
    if (addressArrayController->count() == 0) {
        if (addressPhoneNumber && !addressPhoneNumber->empty() &&
            runAlert("Characters added to Fax Number", "Current number is automatically added", true) == AlertDefaultReturn)
            addRecipient(std::string(), addressPhoneNumber);
        if (addressArrayController->count() == 0) {
            runAlert("No Sender Specified", "", false);
            return;
        }
    }
    endDialog(true);
}

void FaxSettingController::stopSending(const std::shared_ptr<Object> &) {
    if (addressArrayController) addressArrayController->removeAllObjects();
    endDialog(false);
}

void FaxSettingController::setPrintSettings(vdz::host::PMPrintSettings printSettings) {
    FaxJobValues values;
    values.password = password;
    values.delayedPrint = static_cast<long>(delayedPrint);
    values.delayedTime = delayedTimeValue;
    values.ppd = ppd;
    if (addressArrayController) {
        for (const auto &entry : addressArrayController->arrangedObjects()) {
            auto record = entry.objectValue();
            if (!record) continue;
            values.recipients.push_back(
                {record->valueForKey("name").stringValue(), record->valueForKey("phoneNumber").stringValue()});
        }
    }
    WriteFaxJobEntries(printSettings, values);
}

// The address book picker and the address book files come with the picker's own layout; until
// then these controls change nothing.
void FaxSettingController::selectAddressBook(const std::shared_ptr<Object> &) {}
void FaxSettingController::lookupAddressBook(const std::shared_ptr<Object> &) {}
void FaxSettingController::lookupDeviceData(const std::shared_ptr<Object> &) {}
void FaxSettingController::addToAddressBook(const std::shared_ptr<Object> &) {}

void FaxSettingController::showHelpBook(const std::shared_ptr<Object> &) {
    std::shared_ptr<vdz::bundle::Bundle> helpBundle;
    if (bundle) {
        if (auto identifier = bundle->bundleIdentifier()) helpBundle = vdz::bundle::Bundle::bundleWithIdentifier(*identifier);
        // The bundle in hand is the plug-in's, also when it was opened outside the lookup.
        if (!helpBundle) helpBundle = bundle;
    }
    int32_t version = 0;
    if (vdz::system::Gestalt(vdz::system::gestaltSystemVersion, &version) != vdz::system::noErr) version = 0;
    if (version >= kHelpByFolderVersion)
        GotoHelpPage2_106(ppd, std::string(), helpBundle, std::string(kHelpFolder), std::string(kHelpPage), std::nullopt);
    else
        GotoHelpPage(helpBundle, std::string(kHelpPage), std::nullopt);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
