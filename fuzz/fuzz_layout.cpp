// Layouts: anything is loaded or refused with one line, and a refused layout leaves nothing.
#include "fuzz/FuzzInput.h"
#include "platform/system/System.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/Window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vdz::system::LogCapture log;
    std::vector<std::shared_ptr<vdz::ui::Object>> top;
    auto result = vdz::ui::LayoutLoader::loadFromText(std::string(vdz::fuzz::text(data, size)), "Fuzz",
                                                      vdz::ui::Instance(), &top);
    if (!result) vdz::fuzz::require(log.lines().size() == 1 && log.lines()[0] == result.error() && top.empty());
    for (const auto &o : top)
        if (auto w = std::dynamic_pointer_cast<vdz::ui::Window>(o)) w->orderOut();
    return 0;
}
