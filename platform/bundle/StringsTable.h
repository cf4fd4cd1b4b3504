#pragma once
// Strings tables: UTF-8 text of  "key" = "value";  entries with /* */ and // comments.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vdz::bundle {

struct StringsParseResult {
    std::map<std::string, std::string> entries;  // the good entries before any fault
    std::optional<int> faultLine;                // 1-based line of the first fault
    std::string fault;                           // what was wrong there
};

// Escapes understood in quoted texts: \" \\ \n \t \r \0 and \Uxxxx (UTF-16 unit, surrogate
// pairs joined). Keys and values may also be bare words of letters, digits and _ . - / :
StringsParseResult parseStrings(std::string_view text);

}  // namespace vdz::bundle
