/*
 * Ties a panel controller to its host and gives a default answer to each panel operation, so a
 * derived panel overrides just what it needs. initWithCallback_andBundle has to run first: it
 * stores the callback, bundle and PPD and picks the string table. Until a bundle is set, panelName
 * and panelKind answer nullopt.
 */
#include "common/BasicPDEInterface.h"

#include "common/NSBundleKAVLENLocalization.h"
#include "common/UtilityFunctions.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

BasicPdeInterface::~BasicPdeInterface() = default;

bool BasicPdeInterface::initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                                   std::shared_ptr<vdz::bundle::Bundle> bundle) {
    // A bundle that is already set stays, while the callback, the PPD and the names derived from
    // them are taken anew.
    if (!pluginBundle) pluginBundle = std::move(bundle);
    pdePluginCallbackObject = std::move(callback);
    thePDEName.reset();
    ppd = pdePluginCallbackObject ? pdePluginCallbackObject->ppdFile() : nullptr;
    localizedFileName.reset();
    if (ppd) {
        // An index of 3 in the PPD gives the table Localizable3; without the attribute or a PPD,
        // no table is named.
        if (auto index = CopyPPDAttribute(ppd, "ZVLocalizableFileIndex")) localizedFileName = "Localizable" + *index;
    }
    return true;
}

std::optional<std::string> BasicPdeInterface::panelName() {
    // Looked up once and kept until the next initialization clears it, since another PPD may name
    // another table.
    if (!thePDEName && pluginBundle)
        thePDEName = kavlenLocalizedStringForKey_value_table(*pluginBundle, "Custom PDE Title", std::nullopt,
                                                             localizedFileName);
    return thePDEName;
}

std::optional<std::string> BasicPdeInterface::panelKind() {
    return pluginBundle ? pluginBundle->bundleIdentifier() : std::nullopt;
}

std::shared_ptr<vdz::ui::View> BasicPdeInterface::panelView() { return nullptr; }
std::optional<std::vector<std::string>> BasicPdeInterface::supportedPPDOptionKeys() { return std::nullopt; }
void BasicPdeInterface::willShow() {}
bool BasicPdeInterface::shouldHide() { return true; }
bool BasicPdeInterface::shouldPrint() { return true; }
bool BasicPdeInterface::shouldShowHelp() { return true; }
bool BasicPdeInterface::saveValuesAndReturnError(std::optional<vdz::host::PanelError> *) { return true; }
bool BasicPdeInterface::restoreValuesAndReturnError(std::optional<vdz::host::PanelError> *) { return true; }
std::optional<std::map<std::string, std::string>> BasicPdeInterface::summaryInfo() { return std::nullopt; }
void BasicPdeInterface::PPDOptionKeyValueDidChange_ppdChoice(const std::string &, const std::string &) {}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
