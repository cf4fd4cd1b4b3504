#include "VuruzoDozPDE/Sources/AddressBookRow.h"

#include "pelmora/Pelmora.h"
#include "platform/text/CaseFolding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::ui::Value;

AddressBookRow::AddressBookRow(Kind kind, std::optional<uint16_t> id, std::string name, std::string phoneNumber,
                               std::optional<std::string> company, std::optional<std::string> note,
                               std::vector<uint16_t> memberIds)
    : kind_(kind),
      id_(id),
      name_(std::move(name)),
      phoneNumber_(std::move(phoneNumber)),
      company_(std::move(company)),
      note_(std::move(note)),
      memberIds_(std::move(memberIds)),
      foldedName_(vdz::text::foldCase(name_)),
      foldedPhoneNumber_(vdz::text::foldCase(phoneNumber_)) {}

AddressBookRow::~AddressBookRow() = default;

std::shared_ptr<AddressBookRow> AddressBookRow::person(std::optional<uint16_t> id, std::string name,
                                                       std::string phoneNumber, std::optional<std::string> company,
                                                       std::optional<std::string> note) {
    return std::make_shared<AddressBookRow>(Kind::Person, id, std::move(name), std::move(phoneNumber),
                                            std::move(company), std::move(note), std::vector<uint16_t>{});
}

std::shared_ptr<AddressBookRow> AddressBookRow::group(std::string name, std::vector<uint16_t> memberIds) {
    return std::make_shared<AddressBookRow>(Kind::Group, std::nullopt, std::move(name), PELM_GROUP_FAX_NUMBER,
                                            std::nullopt, std::nullopt, std::move(memberIds));
}

Value AddressBookRow::valueForKey(const std::string &key) const {
    if (key == "name") return Value(name_);
    if (key == "phoneNumber") return Value(phoneNumber_);
    if (key == "Id") return id_ ? Value(static_cast<int64_t>(*id_)) : Value();
    if (key == "company") return Value(company_);
    if (key == "note") return Value(note_);
    if (key == "userIDList") {
        if (!isGroup()) return Value();
        Value::List ids;
        ids.reserve(memberIds_.size());
        for (uint16_t id : memberIds_) ids.emplace_back(static_cast<int64_t>(id));
        return Value(std::move(ids));
    }
    return Object::valueForKey(key);
}

bool AddressBookRow::hasKey(std::string_view key) const {
    if (key == "name" || key == "phoneNumber") return true;
    if (key == "Id") return id_.has_value();
    if (key == "company") return company_.has_value();
    if (key == "note") return note_.has_value();
    if (key == "userIDList") return isGroup();
    return Object::hasKey(key);
}

const std::string *AddressBookRow::sortTextForKey(std::string_view key, bool caseInsensitive) const {
    if (key == "name") return caseInsensitive ? &foldedName_ : &name_;
    if (key == "phoneNumber") return caseInsensitive ? &foldedPhoneNumber_ : &phoneNumber_;
    return nullptr;
}

const AddressBookRow *addressBookRowOf(const Value &value) {
    return dynamic_cast<const AddressBookRow *>(value.objectPointer());
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
