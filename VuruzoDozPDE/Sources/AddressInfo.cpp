/*
 * Stores four independent optional texts for one recipient and publishes them by key through the
 * class registry, so that code knowing only the key names reaches the same getters and setters.
 */
#include "VuruzoDozPDE/Sources/AddressInfo.h"

#include "platform/ui/ClassRegistry.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

AddressInformation::AddressInformation() = default;
AddressInformation::~AddressInformation() = default;

// Passing nullopt clears a field, which stays distinct from setting it to an empty text; no setter
// checks or alters its input.
void AddressInformation::setName(const std::optional<std::string> &name) { name_ = name; }
void AddressInformation::setPhoneNumber(const std::optional<std::string> &phoneNumber) { phoneNumber_ = phoneNumber; }
void AddressInformation::setCompany(const std::optional<std::string> &company) { company_ = company; }
void AddressInformation::setNote(const std::optional<std::string> &note) { note_ = note; }

void AddressInformation::registerClass() {
    using A = AddressInformation;
    vdz::ui::ClassRegistry::shared()
        .define<A>("AddressInformation")
        .property("name", &A::name, &A::setName)
        .property("phoneNumber", &A::phoneNumber, &A::setPhoneNumber)
        .property("company", &A::company, &A::setCompany)
        .property("note", &A::note, &A::setNote);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
