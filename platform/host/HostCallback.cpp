/*
 * Looks up both option and choice before marking, since ppdMarkOption returns a count of
 * conflicts, not success, and records the outcome last, refusals included.
 */
#include "platform/host/PDEPlugin.h"

namespace vdz::host {

bool HostCallback::willChangePPDOptionKeyValue_ppdChoice(const std::string &keyword, const std::string &choice) {
    bool taken = false;
    if (!refuse_ && ppd_) {
        ppd_option_t *option = ppdFindOption(ppd_, keyword.c_str());
        if (option && ppdFindChoice(option, choice.c_str())) {
            ppdMarkOption(ppd_, keyword.c_str(), choice.c_str());
            taken = true;
        }
    }
    requests_.push_back({keyword, choice, taken});
    return taken;
}

}  // namespace vdz::host
