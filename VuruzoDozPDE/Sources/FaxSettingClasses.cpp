#include "VuruzoDozPDE/Sources/FaxSettingController.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

void registerFaxSettingClasses() {}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
