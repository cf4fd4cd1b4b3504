// Scripts: read and checked step by step; a bad one is a ScriptError, never the script's text
// in the message beyond the step it names.
#include "fuzz/FuzzInput.h"
#include "platform/ui/ScriptedDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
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
