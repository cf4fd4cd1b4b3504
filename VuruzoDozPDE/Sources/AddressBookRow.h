#pragma once
// One row of the picker's address lists: a person or a group of an address book, read once
// from the library's record. Key-value coding gives the keys the lists, tables, property panels
// and scripts read ("Id", "name", "phoneNumber", "company", "note", "userIDList"); the picker
// itself reads the typed fields. A group shows the text "Group" as its fax number, but what
// makes it a group is its kind, never that text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/SortKeySource.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class AddressBookRow : public vdz::ui::Object, public vdz::ui::SortKeySource {
public:
    enum class Kind { Person, Group };

    // A person of the PC book has a company and a note ("" when the entry has none); one of
    // the device book has neither. A member row of the group panel has no id either.
    static std::shared_ptr<AddressBookRow> person(std::optional<uint16_t> id, std::string name, std::string phoneNumber,
                                                  std::optional<std::string> company = std::nullopt,
                                                  std::optional<std::string> note = std::nullopt);
    static std::shared_ptr<AddressBookRow> group(std::string name, std::vector<uint16_t> memberIds);

    AddressBookRow(Kind kind, std::optional<uint16_t> id, std::string name, std::string phoneNumber,
                   std::optional<std::string> company, std::optional<std::string> note,
                   std::vector<uint16_t> memberIds);
    ~AddressBookRow() override;

    Kind kind() const { return kind_; }
    bool isGroup() const { return kind_ == Kind::Group; }
    const std::optional<uint16_t> &id() const { return id_; }
    const std::string &name() const { return name_; }
    const std::string &phoneNumber() const { return phoneNumber_; }
    const std::optional<std::string> &company() const { return company_; }
    const std::optional<std::string> &note() const { return note_; }
    const std::vector<uint16_t> &memberIds() const { return memberIds_; }
    // The name folded for case-insensitive search and order, made once with the row.
    const std::string &foldedName() const { return foldedName_; }

    vdz::ui::Value valueForKey(const std::string &key) const override;
    bool hasKey(std::string_view key) const override;
    const std::string *sortTextForKey(std::string_view key, bool caseInsensitive) const override;

private:
    Kind kind_;
    std::optional<uint16_t> id_;
    std::string name_, phoneNumber_;
    std::optional<std::string> company_, note_;
    std::vector<uint16_t> memberIds_;
    std::string foldedName_, foldedPhoneNumber_;
};

// The row a list value holds, or null for anything else.
const AddressBookRow *addressBookRowOf(const vdz::ui::Value &value);

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
