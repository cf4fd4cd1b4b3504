/*
 * Walks the table of control tags and gives each control found its PPD choices or translated text.
 */
#include "VuruzoDozPDE/Sources/VuruzoDozPDEView.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

VuruzoDozPdeView::VuruzoDozPdeView() = default;
VuruzoDozPdeView::~VuruzoDozPdeView() = default;

void VuruzoDozPdeView::initializeControls() {
    // The table ends at tag 0; an entry without a keyword is only translated.
    for (const VuruzoDozPPDEntry *entry = vuruzoDozPPDDict; entry->tag != 0; ++entry) {
        auto control = viewWithTag(entry->tag);
        if (!control) continue;
        if (entry->keyword) localizePPDControl_withKeyword(control, entry->keyword);
        else localizeControl(control);
    }
    if (coverSettingGroup) localizeControl(coverSettingGroup);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
