#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pdehost {

// Print settings files are one JSON object of text to text.
std::optional<std::map<std::string, std::string>> readSettings(const std::string &path, std::string *error);
std::optional<std::map<std::string, std::string>> parseSettings(std::string_view text, std::string *error);
std::string settingsJSON(const std::map<std::string, std::string> &values);
bool writeSettings(const std::string &path, const std::map<std::string, std::string> &values, std::string *error);

}  // namespace pdehost
