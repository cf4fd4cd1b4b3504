#pragma once
// Localized text lookup of the plug-in: the printer model's strings table first, then the
// bundle's default table.
#include <optional>
#include <string>

#include "platform/bundle/Bundle.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

std::string kavlenLocalizedStringForKey_value_table(const vdz::bundle::Bundle &bundle, const std::string &key,
                                                    const std::optional<std::string> &value,
                                                    const std::optional<std::string> &table);

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
