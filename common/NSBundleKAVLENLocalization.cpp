#include "common/NSBundleKAVLENLocalization.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

std::string kavlenLocalizedStringForKey_value_table(const vdz::bundle::Bundle &bundle, const std::string &key,
                                                    const std::optional<std::string> &value,
                                                    const std::optional<std::string> &table) {
    std::string found = bundle.localizedStringForKey_value_table(key, value, table);
    // A model table that lacks the key answers the key itself; so does an entry that
    // translates the key to itself. Either way the default table gets its say.
    if (table && found == key) return bundle.localizedStringForKey_value_table(key, value, std::nullopt);
    return found;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
