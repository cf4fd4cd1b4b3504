#pragma once
// The host's print dialog window. Headless it holds the panels' views one below the other; in
// a real window it also shows the printer's name, the panel's name above the panel, the
// panel's summary on request, and Print and Cancel.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/PDEPlugin.h"
#include "platform/ui/Object.h"

namespace vdz::ui {
class Window;
class Button;
class TextField;
}  // namespace vdz::ui

namespace pdehost {

class PrintDialogController : public vdz::ui::Object {
public:
    std::function<void()> onPrint, onCancel;
    std::function<std::vector<std::string>()> summaryLines;
    std::shared_ptr<vdz::ui::TextField> summaryLabel;
    // What moves down while the summary shows, and the window that grows by its height.
    std::vector<std::shared_ptr<vdz::ui::View>> belowSummary;
    std::weak_ptr<vdz::ui::Window> window;

    void print(const std::shared_ptr<vdz::ui::Object> &sender);
    void cancel(const std::shared_ptr<vdz::ui::Object> &sender);
    void toggleSummary(const std::shared_ptr<vdz::ui::Object> &sender);
};

struct PrintDialog {
    std::shared_ptr<vdz::ui::Window> window;
    std::shared_ptr<PrintDialogController> controller;  // only for a real window
};

// The ids of the real window's buttons.
constexpr const char *kPrintButtonId = "printButton";
constexpr const char *kCancelButtonId = "cancelButton";

PrintDialog makeHeadlessPrintDialog(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels);
// `german` picks the host's own texts in German.
PrintDialog makeWindowedPrintDialog(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels,
                                    const std::string &printerName, bool german);

}  // namespace pdehost
