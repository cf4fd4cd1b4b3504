// The C entry of the principal class named in the bundle's information list.
#include "VuruzoDozPDE/Sources/VuruzoDozPDEPlugin.h"

extern "C" __attribute__((visibility("default"))) vdz::host::PDEPlugin *
com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz_VuruzoDozPdePlugin_Create() {
    return new com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::VuruzoDozPdePlugin();
}
