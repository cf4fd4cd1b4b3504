#pragma once
// Property lists over libplist: reading any format (the old text form with a reader of our
// own), writing XML.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <plist/plist.h>

namespace vdz::plist {

// Owns one libplist tree. Nodes reached inside it are borrowed plist_t handles.
class Document {
public:
    Document() = default;
    explicit Document(plist_t root) : root_(root) {}
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;
    Document(Document &&other) noexcept : root_(other.root_) { other.root_ = nullptr; }
    Document &operator=(Document &&other) noexcept;
    ~Document();

    // Binary, XML or the old text form, detected from the bytes. Nothing when the bytes do not parse; `error`
    // then says why.
    static std::optional<Document> parse(std::string_view bytes, std::string *error = nullptr);
    static std::optional<Document> readFile(const std::filesystem::path &path, std::string *error = nullptr);

    plist_t root() const { return root_; }
    std::optional<std::string> toXML() const;

private:
    plist_t root_ = nullptr;
};

// Accessors over borrowed nodes; each answers nothing for a missing node or another type.
std::optional<std::string> stringValue(plist_t node);
std::optional<std::vector<std::string>> stringArray(plist_t node);
plist_t dictItem(plist_t dict, const std::string &key);

// Editing borrowed nodes. Each answers whether something was removed: the item of a dictionary
// under `key`; the first text element of an array equal to `value` (later equal ones stay).
bool removeDictItem(plist_t dict, const std::string &key);
bool removeFirstString(plist_t array, const std::string &value);

// Whether the tree can be written as an XML property list: every string valid UTF-8, no node
// of a type that XML property lists lack.
bool isValidForXML(plist_t node);

// Writes the bytes to a new file beside `path`, flushes it and renames it over `path`, so a
// reader sees the old file or the new one, never part of one. A file replaced keeps its
// access rights; a new one is readable and writable by its owner only.
bool writeFileAtomically(const std::filesystem::path &path, std::string_view bytes, std::string *error = nullptr);

}  // namespace vdz::plist
