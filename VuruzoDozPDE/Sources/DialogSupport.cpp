/*
 * Builds the localized alerts, compares recipients, runs panels modally and opens the help page
 * for the fax dialogs. The functions are static and keep no state, so the caller hands in its
 * bundle on each call. Alerts go through runAlert, which looks up its texts with localized, so
 * callers pass string table keys and not finished text. With no bundle the keys themselves are
 * shown.
 */
#include "VuruzoDozPDE/Sources/DialogSupport.h"

#include "common/UtilityFunctions.h"
#include "platform/system/System.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Application.h"
#include "platform/ui/Object.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

namespace {

constexpr const char *kHelpFolder = "BrenloVuruzoDozHelp";
constexpr const char *kHelpPage = "set_check_fax_transmission.htm";
// The first system version whose help viewer opens pages by folder and page name.
constexpr int32_t kHelpByFolderVersion = 0x1060;

}  // namespace

std::string DialogSupport::localized(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::string &key) {
    if (!bundle) return key;
    return bundle->localizedStringForKey_value_table(key, std::nullopt, std::nullopt);
}

int64_t DialogSupport::runAlert(const std::shared_ptr<vdz::bundle::Bundle> &bundle, const std::string &message,
                                const std::string &informative, bool withCancel, vdz::ui::AlertStyle style,
                                const std::string &next) {
    std::string text = informative.empty() ? std::string() : localized(bundle, informative);
    // The two parts are separated by a blank line only when both are there: with an empty
    // informative text, next stands alone without leading line breaks.
    if (!next.empty()) text += (text.empty() ? "" : "\n\n") + localized(bundle, next);
    auto alert = vdz::ui::Alert::alertWithMessageText_defaultButton_alternateButton_otherButton_informativeText(
        localized(bundle, message), localized(bundle, "OK"),
        withCancel ? std::optional<std::string>(localized(bundle, "Cancel")) : std::nullopt, std::nullopt, text);
    alert->setAlertStyle(style);
    return alert->runModal();
}

bool DialogSupport::askToAllowDuplication(const std::shared_ptr<vdz::bundle::Bundle> &bundle) {
    return runAlert(bundle, "Duplicated Address Found", "Add the same address to destinations?", true) ==
           vdz::ui::AlertDefaultReturn;
}

bool DialogSupport::isSameRecipient(const vdz::ui::Value &record, const std::optional<std::string> &name,
                                    const std::optional<std::string> &phoneNumber) {
    // A record that holds no object matches nobody. An absent name or number equals only another
    // absent one, so it does not match an empty string.
    auto object = record.objectValue();
    return object && object->valueForKey("name").optionalString() == name &&
           object->valueForKey("phoneNumber").optionalString() == phoneNumber;
}

void DialogSupport::runModally(const std::shared_ptr<vdz::ui::Panel> &panel) {
    try {
        vdz::ui::Application::shared().runModalForWindow(panel);
    } catch (...) {
        // An exception skips the button action that would have closed the panel, so it is taken
        // off screen here before the exception is passed on.
        panel->orderOut();
        throw;
    }
}

void DialogSupport::showHelpPage(const std::shared_ptr<vdz::bundle::Bundle> &bundle, ppd_file_t *ppd) {
    std::shared_ptr<vdz::bundle::Bundle> helpBundle;
    if (bundle) {
        if (auto identifier = bundle->bundleIdentifier()) helpBundle = vdz::bundle::Bundle::bundleWithIdentifier(*identifier);
        // The bundle in hand is the plug-in's, also when it was opened outside the lookup.
        if (!helpBundle) helpBundle = bundle;
    }
    int32_t version = 0;
    // When the version cannot be read it counts as 0, which takes the GotoHelpPage branch below.
    if (vdz::system::Gestalt(vdz::system::gestaltSystemVersion, &version) != vdz::system::noErr) version = 0;
    if (version >= kHelpByFolderVersion)
        GotoHelpPage2_106(ppd, std::string(), helpBundle, std::string(kHelpFolder), std::string(kHelpPage), std::nullopt);
    else
        GotoHelpPage(helpBundle, std::string(kHelpPage), std::nullopt);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
