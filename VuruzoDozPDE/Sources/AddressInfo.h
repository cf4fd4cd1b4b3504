#pragma once
// One recipient of the destination list: name and fax number; company and note come only
// from address books.
#include <optional>
#include <string>

#include "platform/ui/Object.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class AddressInformation : public vdz::ui::Object {
public:
    AddressInformation();
    ~AddressInformation() override;

    const std::optional<std::string> &name() const { return name_; }
    void setName(const std::optional<std::string> &name);
    const std::optional<std::string> &phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(const std::optional<std::string> &phoneNumber);
    const std::optional<std::string> &company() const { return company_; }
    void setCompany(const std::optional<std::string> &company);
    const std::optional<std::string> &note() const { return note_; }
    void setNote(const std::optional<std::string> &note);

    // Registers the class (under "AddressInformation") with its four keys.
    static void registerClass();

private:
    // Each starts null.
    std::optional<std::string> name_;
    std::optional<std::string> phoneNumber_;
    std::optional<std::string> company_;
    std::optional<std::string> note_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
