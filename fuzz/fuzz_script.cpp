// Scripts: read and checked step by step; a bad one is a ScriptError, never the script's text
// in the message beyond the step it names. The bounded reader under them builds the very
// document the library's own parser builds, and refuses only what that parser refuses or
// what is too deep.
#include "fuzz/FuzzInput.h"
#include "platform/ui/JsonReader.h"
#include "platform/ui/ScriptedDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    auto doc = vdz::ui::readJson(vdz::fuzz::text(data, size), vdz::ui::kLayoutMaxDepth, &error);
    if (error.find("nested deeper than") == std::string::npos) {
        auto plain = nlohmann::json::parse(vdz::fuzz::text(data, size), nullptr, false);
        vdz::fuzz::require(doc ? *doc == plain : plain.is_discarded());
    }
    try {
        auto driver = vdz::ui::ScriptedDriver::fromText(std::string(vdz::fuzz::text(data, size)));
        driver->addHostVerb("print", [](const nlohmann::json &) {});
        driver->addHostVerb("cancel", [](const nlohmann::json &) {});
        driver->validate();
    } catch (const vdz::ui::ScriptError &e) {
        vdz::fuzz::require(std::string_view(e.what()).find('\n') == std::string_view::npos);
    }
    return 0;
}
