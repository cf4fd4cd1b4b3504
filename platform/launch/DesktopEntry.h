#pragma once
// Desktop entries (the freedesktop.org desktop entry format): finding one by its
// desktop-file id in the XDG application folders, reading its [Desktop Entry] group, and
// turning its Exec key into a program and arguments.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vdz::launch {

// The folders searched for desktop entries, most important first: $XDG_DATA_HOME/applications
// (~/.local/share when unset), then the applications folder of each of $XDG_DATA_DIRS
// (/usr/local/share:/usr/share when unset). Relative folders are ignored, as the base
// directory rules ask.
std::vector<std::filesystem::path> applicationFolders();

// The file of a desktop-file id such as "org.example.Editor.desktop", from the first folder
// that has it. The dashes of an id may stand for sub-folders ("vendor-editor.desktop" is also
// "vendor/editor.desktop"). Nothing for an empty id, an id with a path separator, "." or
// "..", or when no folder has it.
std::optional<std::filesystem::path> findDesktopFile(const std::string &desktopId);

// The general escapes of string values: \s \n \t \r \\. Any other backslash stays as it is, so
// that the Exec quoting rules see it.
std::string unescapeValue(std::string_view raw);

// Splits an Exec value, already unescaped, into arguments by its quoting rules: arguments are
// separated by spaces or tabs; an argument that is quoted is quoted whole in double quotes,
// inside which only \" \` \$ \\ are escapes and " ` $ \ must be escaped; outside quotes the
// reserved characters (quotes, backslash, > < ~ | & ; $ * ? # ( ) ` and new lines) may not
// appear. Nothing, with `error` saying why, for a value that breaks these rules.
struct ExecArgument {
    std::string text;
    bool quoted = false;
};
std::optional<std::vector<ExecArgument>> splitExec(std::string_view exec, std::string *error = nullptr);

class DesktopEntry {
public:
    // The keys of the [Desktop Entry] group (localized keys such as Name[de] under their full
    // name). Nothing, with `error` saying why, when the text has no such group.
    static std::optional<DesktopEntry> parse(std::string_view text, std::string *error = nullptr);
    static std::optional<DesktopEntry> readFile(const std::filesystem::path &path, std::string *error = nullptr);

    const std::filesystem::path &file() const { return file_; }
    // The value of a key with the general escapes applied; nothing when the key is missing.
    std::optional<std::string> stringValue(const std::string &key) const;
    // "true" is true; anything else, and a missing key, is false.
    bool booleanValue(const std::string &key) const;

    // The program and its arguments for a launch without files or addresses: the Exec value
    // split by its quoting rules and its field codes expanded (%f %F %u %U and the deprecated
    // %d %D %n %N %v %m are dropped, %i gives "--icon" and the Icon value, %c the Name, %k
    // this entry's file, %% a percent sign). Nothing for a missing, empty or malformed Exec,
    // or an unknown field code.
    std::optional<std::vector<std::string>> commandLine(std::string *error = nullptr) const;

private:
    std::map<std::string, std::string> values_;
    std::filesystem::path file_;
};

}  // namespace vdz::launch
