/*
 * Builds the print dialog in two forms from the same stacked panel views: a bare window for
 * scripts, and a full one with printer name, summary checkbox and buttons. In the full one the
 * buttons reach a PrintDialogController through action names in the ClassRegistry, and the
 * controller passes Print and Cancel on to callbacks that the caller sets afterwards. The layout
 * is computed once from the panels' frames, with y growing downwards. Later only the summary
 * changes it, by shifting what lies below and resizing the window.
 */
#include "pdehost/PrintDialog.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace pdehost {

using namespace vdz::ui;

void PrintDialogController::print(const std::shared_ptr<Object> &) {
    if (onPrint) onPrint();
}

void PrintDialogController::cancel(const std::shared_ptr<Object> &) {
    if (onCancel) onCancel();
}

void PrintDialogController::toggleSummary(const std::shared_ptr<Object> &sender) {
    auto box = std::dynamic_pointer_cast<Button>(sender);
    if (!summaryLabel) return;
    // A sender that is not a button asks for the summary to be shown.
    bool show = !box || box->state() == OnState;
    // The shifts below are relative, so a second call for the state already on screen would move
    // the buttons and grow the window twice.
    if (show == !summaryLabel->isHidden()) return;
    std::vector<std::string> lines = summaryLines ? summaryLines() : std::vector<std::string>{};
    if (show) {
        std::string text;
        for (const auto &line : lines) text += (text.empty() ? "" : "\n") + line;
        summaryLabel->setStringValue(text);
        auto frame = summaryLabel->frame();
        // Three lines give 3 * 18 + 6 = 60. No lines still take the room of one, 24.
        frame.height = 18.0 * static_cast<double>(std::max<size_t>(lines.size(), 1)) + 6;
        summaryLabel->setFrame(frame);
    }
    // Hiding reads back the height set when the summary was shown, so it undoes exactly that shift
    // even if the panels' summaries have changed since. A height of 60 moves things by 68 each
    // way.
    double by = (show ? 1 : -1) * (summaryLabel->frame().height + 8);
    for (const auto &v : belowSummary) {
        auto f = v->frame();
        f.y += by;
        v->setFrame(f);
    }
    if (auto w = window.lock()) {
        auto f = w->frame();
        f.height += by;
        w->setFrame(f);
        if (auto content = w->contentView()) content->setFrame({0, 0, f.width, f.height});
    }
    summaryLabel->setHidden(!show);
}

namespace {

// The action names must be registered before a button uses them; call_once keeps a second dialog
// from defining the class again.
void registerController() {
    static std::once_flag once;
    std::call_once(once, [] {
        using C = PrintDialogController;
        ClassRegistry::shared().define<C>("PrintDialogController")
            .action("print:", &C::print)
            .action("cancel:", &C::cancel)
            .action("toggleSummary:", &C::toggleSummary);
    });
}

std::shared_ptr<TextField> label(const std::string &id, const std::string &text, Rect frame) {
    auto l = TextField::labelWithString(text);
    l->setIdentifier(id);
    l->setFrame(frame);
    return l;
}

std::shared_ptr<Button> button(const std::string &id, const std::string &title, Rect frame, ButtonType type,
                               const std::shared_ptr<PrintDialogController> &target, const std::string &action) {
    auto b = std::make_shared<Button>();
    b->setIdentifier(id);
    b->setTitle(title);
    b->setButtonType(type);
    b->setFrame(frame);
    b->setTarget(target);
    b->setAction(action);
    return b;
}

// Stacks the panels' views from `top` down; answers the height they take and their width.
std::pair<double, double> stackPanels(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels, View &content,
                                      double top, double left) {
    // Views 100 and 50 high land at top and top + 100, and the height returned is 150. A panel
    // without a view takes no room.
    double y = top, width = 0;
    for (const auto &panel : panels) {
        if (auto view = panel->panelView()) {
            auto frame = view->frame();
            frame.x = left;
            frame.y = y;
            view->setFrame(frame);
            y += frame.height;
            width = std::max(width, frame.width);
            content.addSubview(view);
        }
    }
    return {y - top, width};
}

}  // namespace

PrintDialog makeHeadlessPrintDialog(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels) {
    auto window = std::make_shared<Window>();
    window->setTitle("Print");
    window->setIdentifier("printDialog");
    auto content = std::make_shared<View>(Rect{0, 0, 480, 0});
    auto [height, width] = stackPanels(panels, *content, 0, 0);
    (void)width;
    content->setFrame({0, 0, 480, height});
    window->setContentView(content);
    return {window, nullptr};
}

PrintDialog makeWindowedPrintDialog(const std::vector<std::shared_ptr<vdz::host::PDEPanel>> &panels,
                                    const std::string &printerName, bool german) {
    registerController();
    auto controller = std::make_shared<PrintDialogController>();
    auto window = std::make_shared<Window>();
    window->setTitle(german ? "Drucken" : "Print");
    window->setIdentifier("printDialog");
    auto content = std::make_shared<View>();
    const double margin = 20;
    content->addSubview(label("printerTitle", german ? "Drucker:" : "Printer:", {margin, 16, 90, 20}));
    content->addSubview(label("printerName", printerName, {margin + 96, 16, 360, 20}));
    std::string panelName;
    // The box carries one title, so the first panel that has a name supplies it.
    for (const auto &p : panels)
        if (auto n = p->panelName()) {
            panelName = *n;
            break;
        }
    auto title = std::make_shared<Box>();
    title->setIdentifier("panelBox");
    title->setTitle(panelName);
    // Inside the box the views start at 22, below its title. The box height of height + 30 leaves
    // 8 beneath them.
    auto [height, width] = stackPanels(panels, *title, 22, 4);
    width = std::max(width, 440.0);
    title->setFrame({margin - 4, 48, width + 8, height + 30});
    content->addSubview(title);
    double y = 48 + height + 30 + 12;
    auto summary = label("summaryLabel", "", {margin, y + 28, width, 0});
    content->addSubview(button("summaryCheckbox", german ? "Zusammenfassung zeigen" : "Show Summary", {margin, y, 260, 22},
                               ButtonType::Switch, controller, "toggleSummary:"));
    // Shown on request; the buttons below move down and the window grows while it shows.
    summary->setFrame({margin, y + 28, width, 24});
    summary->setHidden(true);
    content->addSubview(summary);
    // The hidden summary takes no room of its own, so the buttons start almost where it does. With
    // panels 200 high the checkbox is at 290, the summary at 318 and the buttons at 322; showing
    // one line moves them by 32 to 354, clear of the summary's end at 342.
    y += 28 + 4;
    // Buttons are placed from the right edge: at the least width of 440 it is 460, so Cancel spans
    // 240 to 340 and Print 350 to 460.
    double right = margin + width;
    auto cancel = button(kCancelButtonId, german ? "Abbrechen" : "Cancel", {right - 220, y, 100, 28}, ButtonType::MomentaryPushIn,
                         controller, "cancel:");
    auto print = button(kPrintButtonId, german ? "Drucken" : "Print", {right - 110, y, 110, 28}, ButtonType::MomentaryPushIn,
                        controller, "print:");
    cancel->setRole(ButtonRole::Cancel);
    print->setRole(ButtonRole::Default);
    content->addSubview(cancel);
    content->addSubview(print);
    // A view added below the summary must be listed here too, or the shown summary will cover it.
    controller->belowSummary = {cancel, print};
    controller->window = window;
    y += 28 + 16;
    content->setFrame({0, 0, right + margin, y});
    window->setFrame({0, 0, right + margin, y});
    window->setContentView(content);
    controller->summaryLabel = summary;
    // Captured by value, so the controller shares ownership of the panels, and their summaries are
    // asked for afresh at each toggle.
    controller->summaryLines = [panels] {
        std::vector<std::string> out;
        for (const auto &p : panels)
            if (auto s = p->summaryInfo())
                for (const auto &[k, v] : *s) out.push_back(k + ": " + v);
        return out;
    };
    return {window, controller};
}

}  // namespace pdehost
