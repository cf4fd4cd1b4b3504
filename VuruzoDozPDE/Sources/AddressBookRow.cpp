#include "VuruzoDozPDE/Sources/AddressBookRow.h"

#include "pelmora/Pelmora.h"
#include "platform/text/CaseFolding.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::ui::Value;

AddressBookRow::AddressBookRow(Kind kind, std::optional<uint16_t> id, std::string name, std::string phoneNumber,
                               std::optional<std::string_view> company, std::optional<std::string_view> note,
                               std::vector<uint16_t> memberIds)
    : kind_(kind),
      hasCompany_(company.has_value()),
      hasNote_(note.has_value()),
      id_(id),
      name_(std::move(name)),
      phoneNumber_(std::move(phoneNumber)),
      memberIds_(std::move(memberIds)) {
    companyLength_ = static_cast<uint32_t>(company ? company->size() : 0);
    noteLength_ = static_cast<uint32_t>(note ? note->size() : 0);
    // Folded ASCII keeps its length; other texts may need more, once.
    texts_.reserve(companyLength_ + noteLength_ + name_.size() + phoneNumber_.size());
    if (company) texts_ += *company;
    if (note) texts_ += *note;
    vdz::text::appendFoldedCase(texts_, name_);
    foldedNameLength_ = static_cast<uint32_t>(texts_.size() - companyLength_ - noteLength_);
    vdz::text::appendFoldedCase(texts_, phoneNumber_);
}

std::optional<std::string_view> AddressBookRow::company() const {
    if (!hasCompany_) return std::nullopt;
    return std::string_view(texts_).substr(0, companyLength_);
}

std::optional<std::string_view> AddressBookRow::note() const {
    if (!hasNote_) return std::nullopt;
    return std::string_view(texts_).substr(companyLength_, noteLength_);
}

std::string_view AddressBookRow::foldedName() const {
    return std::string_view(texts_).substr(companyLength_ + noteLength_, foldedNameLength_);
}

AddressBookRow::~AddressBookRow() = default;

std::shared_ptr<AddressBookRow> AddressBookRow::person(std::optional<uint16_t> id, std::string name,
                                                       std::string phoneNumber, std::optional<std::string_view> company,
                                                       std::optional<std::string_view> note) {
    return std::make_shared<AddressBookRow>(Kind::Person, id, std::move(name), std::move(phoneNumber), company, note,
                                            std::vector<uint16_t>{});
}

std::shared_ptr<AddressBookRow> AddressBookRow::group(std::string name, std::vector<uint16_t> memberIds) {
    return std::make_shared<AddressBookRow>(Kind::Group, std::nullopt, std::move(name), PELM_GROUP_FAX_NUMBER,
                                            std::nullopt, std::nullopt, std::move(memberIds));
}

Value AddressBookRow::valueForKey(const std::string &key) const {
    if (key == "name") return Value(name_);
    if (key == "phoneNumber") return Value(phoneNumber_);
    if (key == "Id") return id_ ? Value(static_cast<int64_t>(*id_)) : Value();
    if (key == "company") return company() ? Value(*company()) : Value();
    if (key == "note") return note() ? Value(*note()) : Value();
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
    if (key == "company") return hasCompany_;
    if (key == "note") return hasNote_;
    if (key == "userIDList") return isGroup();
    return Object::hasKey(key);
}

std::optional<std::string_view> AddressBookRow::sortTextForKey(std::string_view key, bool caseInsensitive) const {
    if (key == "name") return caseInsensitive ? foldedName() : std::string_view(name_);
    if (key == "phoneNumber")
        return caseInsensitive ? std::string_view(texts_).substr(companyLength_ + noteLength_ + foldedNameLength_)
                               : std::string_view(phoneNumber_);
    return std::nullopt;
}

const AddressBookRow *addressBookRowOf(const Value &value) {
    return dynamic_cast<const AddressBookRow *>(value.objectPointer());
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
