/*
 * Converts print settings between a flat map of text to text and a JSON object: reading goes
 * through parseSettings, which reports failure as nullopt with a reason in error, and writing goes
 * through settingsJSON.
 */
#include "pdehost/SettingsFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/plist/Plist.h"
#include "platform/ui/JsonReader.h"

namespace pdehost {

std::optional<std::map<std::string, std::string>> readSettings(const std::string &path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return parseSettings(buffer.str(), error);
}

std::optional<std::map<std::string, std::string>> parseSettings(std::string_view text, std::string *error) {
    std::string why;
    auto parsed = vdz::ui::readJson(text, vdz::ui::kSettingsMaxDepth, &why);
    if (!parsed) {
        *error = "not JSON: " + why;
        return std::nullopt;
    }
    const nlohmann::json &doc = *parsed;
    if (!doc.is_object()) {
        *error = "print settings must be a JSON object of text to text";
        return std::nullopt;
    }
    // All or nothing: {"a":"1","b":2} gives no map at all, only an error naming "b", since numbers
    // are not turned into text.
    std::map<std::string, std::string> values;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.value().is_string()) {
            *error = "the value of \"" + it.key() + "\" is not text";
            return std::nullopt;
        }
        values[it.key()] = it.value().get<std::string>();
    }
    return values;
}

std::string settingsJSON(const std::map<std::string, std::string> &values) {
    // Made an object explicitly, because a default json value is null and an empty map would be
    // written as null, which parseSettings rejects.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto &[key, value] : values) doc[key] = value;
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw.
    return doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool writeSettings(const std::string &path, const std::map<std::string, std::string> &values, std::string *error) {
    std::string text = settingsJSON(values);
    // A file really named "-" has to be given as "./-".
    if (path == "-") {
        std::cout << text << std::flush;
        return true;
    }
    return vdz::plist::writeFileAtomically(path, text, error);
}

}  // namespace pdehost
