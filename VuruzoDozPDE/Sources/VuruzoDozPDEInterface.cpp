/*
 * Runs the fax panel: it keeps a list of PPD features, shows their choices in the view, and
 * carries the sender name between its text field and the host's print settings. Initialisation
 * builds the feature list; panelView loads the layout later, on first request, so other methods
 * check the controls for null. A change in a popup is put to the host, then the choice marked in
 * the PPD goes into the feature, and updateUI brings it back to the controls. Before a job goes to
 * a printer, shouldPrint puts up the fax dialog.
 */
#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"

#include <cstring>

#include "VuruzoDozPDE/Sources/FaxSettingController.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEView.h"
#include "common/UtilityFunctions.h"
#include "faxticket/FaxTicket.h"
#include "common/UtilityService.h"
#include "platform/launch/Workspace.h"
#include "platform/plist/Plist.h"
#include "platform/system/System.h"
#include "platform/text/TextEncoding.h"
#include "platform/ui/Alert.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/MenuItem.h"
#include "platform/ui/PopUpButton.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

VuruzoDozPdeInterface::VuruzoDozPdeInterface() = default;
VuruzoDozPdeInterface::~VuruzoDozPdeInterface() = default;

bool VuruzoDozPdeInterface::initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                                       std::shared_ptr<vdz::bundle::Bundle> bundle) {
    registerClasses();
    if (!BasicPdeInterface::initWithCallback_andBundle(std::move(callback), std::move(bundle))) return false;
    vuruzoDozView.reset();
    buildFeatureList();
    // resolveTargetDevice writes the address only on success, so an old one must go first.
    printerAddress.reset();
    // Outside a sandbox the address is sought at once; inside one, panelView does it when the view
    // is first made.
    if (UtilityService::isSandboxed() == 0) resolveTargetDevice();

    // The help viewer of the 10.6 series kept stale registrations of localized books.
    int32_t version = 0;
    if (vdz::system::Gestalt(vdz::system::gestaltSystemVersion, &version) != vdz::system::noErr) version = 0;
    if (version >= 0x1060 && version <= 0x106F && pluginBundle)
        UtilityService::removeHelpCacheForBundleID(pluginBundle->bundleIdentifier());
    RegisterHelpBook(pluginBundle);
    return true;
}

namespace {
const std::string kSenderNameKey = vdz::faxticket::key(vdz::faxticket::kSenderName);
const char *kCoverPageMode = "ZVFaxCoverPageMode";
const char *kSenderMode = "ZVFaxSenderMode";
}  // namespace

std::shared_ptr<vdz::ui::View> VuruzoDozPdeInterface::panelView() {
    if (vuruzoDozView) return vuruzoDozView;
    if (!pluginBundle) return nullptr;
    auto self = std::static_pointer_cast<VuruzoDozPdeInterface>(shared_from_this());
    // Loading sets vuruzoDozView through its outlet, so a layout that loads without one counts as
    // a failure too.
    if (!vdz::ui::LayoutLoader::loadLayoutNamed_owner(*pluginBundle, "MainPanel", self) || !vuruzoDozView)
        return nullptr;
    vuruzoDozView->setBundle(pluginBundle);
    vuruzoDozView->setPPD(ppd);
    vuruzoDozView->initializeControls();

    senderNameFieldFormatter = std::make_shared<InputStringChecker>();
    senderNameFieldFormatter->setMaxLength(30);
    senderNameFieldFormatter->setAcceptableCodeRange(kSenderNameAcceptableRange);
    if (senderNameTextField) senderNameTextField->setFormatter(senderNameFieldFormatter);

    if (UtilityService::isSandboxed() == 1) resolveTargetDevice();
    return vuruzoDozView;
}

void VuruzoDozPdeInterface::willShow() { updateUI(); }

// Changes the features and the name field only; the popups show it once the caller runs updateUI.
void VuruzoDozPdeInterface::setDefaultValue() {
    if (ppdFeatures)
        for (const auto &feature : *ppdFeatures) feature->setDefault();
    if (senderNameTextField) senderNameTextField->setStringValue("");
}

// Brings the controls in line with the features and the print settings. With the cover page
// "None", sender mode and name are both disabled, even when the mode is "EnterName"; with another
// cover page, or no cover page choice at all, the mode is enabled, and the name only for
// "EnterName".
void VuruzoDozPdeInterface::updateUI() {
    if (ppdFeatures) {
        std::map<std::string, std::string> choices;
        for (const auto &feature : *ppdFeatures) {
            auto value = feature->curValue();
            if (vuruzoDozView && value) vuruzoDozView->setValue_forPPDKeyword(*value, feature->keyword());
            if (auto choice = feature->curChoice()) choices[feature->keyword()] = *choice;
        }
        auto cover = choices.find(kCoverPageMode);
        auto sender = choices.find(kSenderMode);
        if (cover != choices.end() && cover->second == "None") {
            if (vuruzoDozView) vuruzoDozView->setEnabled_forPPDKeyword(false, kSenderMode);
            if (senderNameTextField) senderNameTextField->setEnabled(false);
        } else {
            if (vuruzoDozView) vuruzoDozView->setEnabled_forPPDKeyword(true, kSenderMode);
            if (senderNameTextField)
                senderNameTextField->setEnabled(sender != choices.end() && sender->second == "EnterName");
        }
    }
    if (auto settings = pdePluginCallbackObject ? pdePluginCallbackObject->printSettings() : nullptr) {
        // An empty or missing stored name leaves the field's text as it is.
        const std::string *stored = nullptr;
        vdz::host::PMPrintSettingsGetValue(settings, kSenderNameKey, &stored);
        if (stored && !stored->empty() && senderNameTextField) senderNameTextField->setStringValue(*stored);
    }
    if (addressBookButton && getOSMinorVersion() > 6) addressBookButton->setHidden(true);
}

void VuruzoDozPdeInterface::uiValueDidChange(const std::shared_ptr<vdz::ui::Object> &sender) {
    auto popup = std::dynamic_pointer_cast<vdz::ui::PopUpButton>(sender);
    if (!popup || !vuruzoDozView) return;
    auto keyword = vuruzoDozView->ppdKeywordForObject(popup);
    if (!keyword) return;
    auto item = popup->selectedItem();
    if (!item) return;
    std::string choice = item->representedObject().stringValue();
    // The host may refuse the choice; then the feature keeps its old one and the controls are not
    // refreshed.
    if (!pdePluginCallbackObject || !pdePluginCallbackObject->willChangePPDOptionKeyValue_ppdChoice(*keyword, choice))
        return;
    // The feature takes the choice marked in the PPD, not the popup's own text, so it follows the
    // state the PPD holds after the host's answer.
    ppd_choice_t *marked = ppd ? ppdFindMarkedChoice(ppd, keyword->c_str()) : nullptr;
    if (ppdFeatures) {
        for (const auto &feature : *ppdFeatures) {
            if (feature->keyword() == *keyword) {
                feature->setCurChoice(marked);
                break;
            }
        }
    }
    updateUI();
}

bool VuruzoDozPdeInterface::restoreValuesAndReturnError(std::optional<vdz::host::PanelError> *) {
    // Defaults first: a feature with no marked choice in the PPD then keeps its default instead of
    // an earlier selection.
    setDefaultValue();
    if (ppdFeatures && ppd) {
        for (const auto &feature : *ppdFeatures) {
            if (ppd_choice_t *marked = ppdFindMarkedChoice(ppd, feature->keyword().c_str()))
                feature->setCurChoice(marked);
        }
    }
    updateUI();
    return true;
}

bool VuruzoDozPdeInterface::saveValuesAndReturnError(std::optional<vdz::host::PanelError> *) {
    if (senderNameTextField) {
        // An empty field is written too, replacing a name stored before.
        if (auto settings = pdePluginCallbackObject ? pdePluginCallbackObject->printSettings() : nullptr)
            vdz::host::PMPrintSettingsSetValue(settings, kSenderNameKey, senderNameTextField->stringValue(), false);
    }
    return true;
}

// Lets a job for another destination than a printer pass without the dialog. If the destination
// cannot be told, because the session or settings are missing or the query fails, the dialog comes
// up all the same. The answer is false when the layout yields no controller or the dialog ends
// without sending.
bool VuruzoDozPdeInterface::shouldPrint() {
    vdz::host::PMPrintSession session = pdePluginCallbackObject ? pdePluginCallbackObject->printSession() : nullptr;
    vdz::host::PMPrintSettings settings = pdePluginCallbackObject ? pdePluginCallbackObject->printSettings() : nullptr;
    uint16_t type = vdz::host::kPMDestinationInvalid;
    if (session && settings && vdz::host::PMSessionGetDestinationType(session, settings, &type) == vdz::host::noErr &&
        type != vdz::host::kPMDestinationPrinter)
        return true;

    // Loaded on the first job that needs it and kept; the bundle, PPD and address are handed over
    // again each time, as the address may have resolved since.
    if (!detailedFaxSettingContoller && pluginBundle) {
        auto self = std::static_pointer_cast<VuruzoDozPdeInterface>(shared_from_this());
        vdz::ui::LayoutLoader::loadLayoutNamed_owner(*pluginBundle, "FaxSetting", self);
    }
    if (!detailedFaxSettingContoller) return false;
    detailedFaxSettingContoller->setBundle(pluginBundle);
    detailedFaxSettingContoller->setPPD(ppd);
    detailedFaxSettingContoller->setIPAddress(printerAddress);
    detailedFaxSettingContoller->createDialog();
    if (!detailedFaxSettingContoller->isSending()) return false;
    if (settings) detailedFaxSettingContoller->setPrintSettings(settings);
    return true;
}

bool VuruzoDozPdeInterface::shouldShowHelp() {
    GotoHelpPage(pluginBundle, std::string("fax.htm"), std::nullopt);
    return false;
}

void VuruzoDozPdeInterface::setDefaults(const std::shared_ptr<vdz::ui::Object> &) {
    setDefaultValue();
    updateUI();
}

void VuruzoDozPdeInterface::launchAddressBook(const std::shared_ptr<vdz::ui::Object> &) {
    if (!pluginBundle) return;
    auto identifier = vdz::plist::stringValue(pluginBundle->objectForInfoDictionaryKey("AddressBookBundleIdentifier"));
    // Without the identifier in the bundle's information list the button does nothing; only a
    // failed launch brings the alert.
    if (!identifier) return;
    if (vdz::launch::launchAppWithBundleIdentifier(*identifier)) return;
    auto text = [&](const std::string &key) {
        return pluginBundle->localizedStringForKey_value_table(key, std::nullopt, std::nullopt);
    };
    auto alert = vdz::ui::Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        text("Address Book Editor not found."), text("OK"), std::nullopt, std::nullopt, "");
    alert->runModal();
}

// Builds the list once. It is made before the checks, so a missing bundle or keyword array leaves
// it empty rather than unset, and a keyword whose feature does not initialise against the PPD is
// left out.
void VuruzoDozPdeInterface::buildFeatureList() {
    if (ppdFeatures) return;
    ppdFeatures.emplace();
    if (!pluginBundle) return;
    auto keywords = vdz::plist::stringArray(pluginBundle->objectForInfoDictionaryKey("ZVPPDKeysSupported"));
    if (!keywords) return;
    for (const auto &keyword : *keywords) {
        auto feature = std::make_shared<PpdFeature>();
        if (feature->initWithPPD_andKeyowrd(ppd, keyword)) ppdFeatures->push_back(std::move(feature));
    }
}

// Takes the title from the text of the PPD group ZVFaxSettings and keeps it. Text that is not
// UTF-8 gives no name, and then the search repeats at the next call.
std::optional<std::string> VuruzoDozPdeInterface::panelName() {
    if (!thePDEName && ppd) {
        for (int i = 0; i < ppd->num_groups; ++i) {
            const ppd_group_t &group = ppd->groups[i];
            if (std::strcmp(group.name, "ZVFaxSettings") == 0) {
                if (vdz::text::isValidUTF8(group.text)) thePDEName = std::string(group.text);
                break;
            }
        }
    }
    return thePDEName;
}

// The base class's keys come first, then one for each feature, also when the base gives none.
std::optional<std::vector<std::string>> VuruzoDozPdeInterface::supportedPPDOptionKeys() {
    std::vector<std::string> keys;
    if (auto base = BasicPdeInterface::supportedPPDOptionKeys()) keys = *base;
    if (ppdFeatures)
        for (const auto &feature : *ppdFeatures) keys.push_back(feature->keyword());
    return keys;
}

std::optional<std::map<std::string, std::string>> VuruzoDozPdeInterface::summaryInfo() {
    std::map<std::string, std::string> summary;
    if (ppdFeatures)
        for (const auto &feature : *ppdFeatures) feature->setSummaryInfo(summary);
    return summary;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
