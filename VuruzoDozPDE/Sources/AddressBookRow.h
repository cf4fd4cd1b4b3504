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
#include <string_view>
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
                                                  std::optional<std::string_view> company = std::nullopt,
                                                  std::optional<std::string_view> note = std::nullopt);
    static std::shared_ptr<AddressBookRow> group(std::string name, std::vector<uint16_t> memberIds);

    AddressBookRow(Kind kind, std::optional<uint16_t> id, std::string name, std::string phoneNumber,
                   std::optional<std::string_view> company, std::optional<std::string_view> note,
                   std::vector<uint16_t> memberIds);
    ~AddressBookRow() override;

    Kind kind() const { return kind_; }
    bool isGroup() const { return kind_ == Kind::Group; }
    const std::optional<uint16_t> &id() const { return id_; }
    const std::string &name() const { return name_; }
    const std::string &phoneNumber() const { return phoneNumber_; }
    std::optional<std::string_view> company() const;
    std::optional<std::string_view> note() const;
    const std::vector<uint16_t> &memberIds() const { return memberIds_; }
    // The name folded for case-insensitive search and order, made once with the row.
    std::string_view foldedName() const;

    vdz::ui::Value valueForKey(const std::string &key) const override;
    bool hasKey(std::string_view key) const override;
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool caseInsensitive) const override;

private:
    Kind kind_;
    bool hasCompany_, hasNote_;
    std::optional<uint16_t> id_;
    std::string name_, phoneNumber_;
    // The company, the note, the folded name and the folded number, one after the other in one
    // block: a load makes and a reload frees tens of thousands of rows, and a text apiece
    // would be as many allocations more.
    std::string texts_;
    uint32_t companyLength_ = 0, noteLength_ = 0, foldedNameLength_ = 0;
    std::vector<uint16_t> memberIds_;
};

// The row a list value holds, or null for anything else.
const AddressBookRow *addressBookRowOf(const vdz::ui::Value &value);

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
