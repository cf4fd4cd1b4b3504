#pragma once
// One row of the picker's address lists: a person or a group of an address book, read once
// from the library's record. Key-value coding gives the keys the lists, tables, property panels
// and scripts read ("Id", "name", "phoneNumber", "company", "note", "userIDList"); the picker
// itself reads the typed fields. A group has the library's text "Group" as its fax number, but
// what makes it a group is its kind, never that text; the tables show "shownPhoneNumber", which
// for a group is that word in the user's language, while searches, the library and the
// recipients keep the library's text.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Object.h"
#include "platform/ui/SortKeySource.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class RowStore;

class AddressBookRow : public vdz::ui::Object, public vdz::ui::SortKeySource {
public:
    enum class Kind { Person, Group };

    // The rows of one load, made together: they and their texts lie in a few large blocks,
    // and they are shared through one count, the batch's, and go together with the last
    // reference to any of them. A load makes and a reload frees tens of thousands of rows;
    // an allocation and a count apiece cost more than making them, and every copy of a list
    // of them would write each row's count. Such a row is no shared object of its own:
    // weak_from_this() is empty, and the key "self" gives it shared through its batch.
    class Batch {
    public:
        explicit Batch(size_t rows = 0);  // about how many rows it will make
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;
        std::shared_ptr<AddressBookRow> person(std::optional<uint16_t> id, std::string_view name,
                                               std::string_view phoneNumber,
                                               std::optional<std::string_view> company = std::nullopt,
                                               std::optional<std::string_view> note = std::nullopt);
        std::shared_ptr<AddressBookRow> group(std::string_view name, std::vector<uint16_t> memberIds);

    private:
        std::shared_ptr<RowStore> store_;
        std::string folded_;  // reused for every row's folded texts
    };

    // A person of the PC book has a company and a note ("" when the entry has none); one of
    // the device book has neither. A member row of the group panel has no id either.
    static std::shared_ptr<AddressBookRow> person(std::optional<uint16_t> id, std::string_view name,
                                                  std::string_view phoneNumber,
                                                  std::optional<std::string_view> company = std::nullopt,
                                                  std::optional<std::string_view> note = std::nullopt);
    static std::shared_ptr<AddressBookRow> group(std::string_view name, std::vector<uint16_t> memberIds);
    // What a group's row shows in place of its fax number; the library's text until the picker
    // gives the translation of its bundle's language.
    static void setShownGroupText(std::string text);

    // The texts of a row, laid out by make(); only for the factories.
    struct Texts {
        const char *block;
        uint32_t name, phoneNumber, company, note, foldedName, foldedPhoneNumber;  // lengths, in this order
    };
    AddressBookRow(Kind kind, std::optional<uint16_t> id, bool hasCompany, bool hasNote, Texts texts,
                   std::unique_ptr<char[]> ownTexts, std::vector<uint16_t> memberIds,
                   const std::shared_ptr<RowStore> &store = nullptr);
    ~AddressBookRow() override;

    Kind kind() const { return kind_; }
    bool isGroup() const { return kind_ == Kind::Group; }
    const std::optional<uint16_t> &id() const { return id_; }
    std::string_view name() const { return text(0, texts_.name); }
    std::string_view phoneNumber() const { return text(texts_.name, texts_.phoneNumber); }
    std::optional<std::string_view> company() const;
    std::optional<std::string_view> note() const;
    const std::vector<uint16_t> &memberIds() const { return memberIds_; }
    // The name folded for case-insensitive search and order, made once with the row.
    std::string_view foldedName() const;

    vdz::ui::Value valueForKey(const std::string &key) const override;
    bool hasKey(std::string_view key) const override;
    std::optional<std::string_view> sortTextForKey(std::string_view key, bool caseInsensitive) const override;

private:
    std::string_view text(size_t at, uint32_t length) const { return std::string_view(texts_.block + at, length); }

    Kind kind_;
    bool hasCompany_, hasNote_;
    std::optional<uint16_t> id_;
    // The name, the number, the company, the note, the folded name and the folded number, one
    // after the other in one block: the row's own, or its batch's.
    Texts texts_;
    std::unique_ptr<char[]> ownTexts_;
    std::vector<uint16_t> memberIds_;
    std::weak_ptr<RowStore> store_;  // the batch that made it, if one did
};

// The row a list value holds, or null for anything else.
const AddressBookRow *addressBookRowOf(const vdz::ui::Value &value);

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
