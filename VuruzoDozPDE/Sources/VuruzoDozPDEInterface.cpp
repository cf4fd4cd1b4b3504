#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"

#include <cstring>

#include "common/UtilityService.h"
#include "platform/plist/Plist.h"
#include "platform/text/TextEncoding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

VuruzoDozPdeInterface::VuruzoDozPdeInterface() = default;
VuruzoDozPdeInterface::~VuruzoDozPdeInterface() = default;

bool VuruzoDozPdeInterface::initWithCallback_andBundle(std::shared_ptr<vdz::host::PDEPluginCallback> callback,
                                                       std::shared_ptr<vdz::bundle::Bundle> bundle) {
    if (!BasicPdeInterface::initWithCallback_andBundle(std::move(callback), std::move(bundle))) return false;
    buildFeatureList();
    printerAddress.reset();
    if (UtilityService::isSandboxed() == 0) resolveTargetDevice();
    return true;
}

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
