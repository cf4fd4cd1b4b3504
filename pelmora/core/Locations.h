#pragma once
// Where the library keeps its address book files and its settings, after the XDG base
// directory rules, each overridable by an environment setting.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora {

inline constexpr std::string_view kBookExtension = ".pab";
inline constexpr const char *kBookDirVariable = "PELMORA_ADDRESS_BOOK_DIR";
inline constexpr const char *kSettingsVariable = "PELMORA_SETTINGS";

// The address book folder: absolute, lexically normal, no trailing slash. With `make`, the
// folder and its missing parents are made (private to the user). Nothing when no home folder
// is known or the folder cannot be made; `why` then says what went wrong.
std::optional<std::string> addressBookDirectory(bool make, std::string *why = nullptr);

// Makes the folder and its missing parents, private to the user; false with `why` on failure.
bool makeFolders(const std::string &path, std::string *why);

// The settings file's path; nothing when no home folder is known.
std::optional<std::string> settingsFilePath();

// Names of the address book files in `dir`, sorted: regular files ending in ".pab", not
// hidden, valid UTF-8. Symbolic links are left out so that a name in the list never leads
// outside the folder. Nothing when the folder cannot be read.
std::optional<std::vector<std::string>> listAddressBookFiles(const std::string &dir);

// A name that names a file inside the folder and nothing else: no slash, not hidden, no
// control characters, valid UTF-8, not longer than a file name may be.
bool isPlainFileName(std::string_view name);

// The name with ".pab" added unless it ends with it already.
std::string withBookExtension(std::string_view name);

}  // namespace pelmora
