/*
 * Turns a window or view tree into indented lines of text. renderWindow writes the window's own
 * line and hands its content view to renderView, which calls itself for subviews and for the
 * selected tab, indenting deeper each time. Every view's own line comes from describeView, and
 * quote puts texts in JSON form.
 */
#include "platform/ui/TextRenderer.h"

#include <nlohmann/json.hpp>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

// Escaping turns a line break into \n, so a text cannot split its line. Characters outside ASCII
// are kept as they are.
std::string TextRenderer::quote(const std::string &text) {
    // Text that is not valid UTF-8 is shown with replacement characters rather than refused.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Text is quoted, so a cell holding "-" still differs from the bare - of a null.
std::string cell(const Value &v) {
    if (v.isText()) return TextRenderer::quote(v.stringValue());
    if (v.isNull()) return "-";
    return v.description();
}

}  // namespace

std::string TextRenderer::describeView(const View &view) {
    std::string line = view.className();
    // An empty identifier and a tag of 0 are left out, as are the enabled and shown states further
    // down.
    if (!view.identifier().empty()) line += " #" + view.identifier();
    if (view.tag() != 0) line += " tag=" + std::to_string(view.tag());
    // What the kind shows of itself, as its descriptor says.
    if (const ClassInfo *kind = view.classInfo()) line += kind->treeText(view);
    // The label that names the control, as a screen reader reads it.
    if (auto named = TextField::labelOf(view).label) line += " label " + (named->identifier().empty() ? quote(named->stringValue()) : "#" + named->identifier());
    if (!view.isEnabled()) line += " disabled";
    if (view.isHidden()) line += " hidden";
    return line;
}

std::vector<std::string> TextRenderer::renderView(const View &view, int indent) {
    std::vector<std::string> lines;
    std::string pad(static_cast<size_t>(indent), ' ');
    lines.push_back(pad + describeView(view));
    // A hidden view keeps its own line, marked hidden, but nothing inside it is printed.
    if (view.isHidden()) return lines;
    // Must stand before the Control test below: a table is a Control and would lose its rows
    // there. A row reads like: row 0: "Ann" 3 -
    if (auto table = dynamic_cast<const TableView *>(&view)) {
        for (int64_t r = 0; r < table->numberOfRows(); ++r) {
            std::string row = pad + "  row " + std::to_string(r) + ":";
            for (const auto &c : table->tableColumns())
                if (!c->isHidden()) row += " " + cell(c->valueAtRow(static_cast<size_t>(r)));
            lines.push_back(row);
        }
        return lines;
    }
    if (auto tab = dynamic_cast<const TabView *>(&view)) {
        for (int64_t i = 0; i < tab->numberOfTabViewItems(); ++i) {
            auto item = tab->tabViewItemAtIndex(i);
            bool selected = i == tab->indexOfSelectedTabViewItem();
            lines.push_back(pad + "  tab " + quote(item->label()) + (selected ? " selected" : ""));
            // Only the selected tab's view is printed, 4 deeper than the tab view because the
            // tab's own line already stands 2 deeper.
            if (selected && item->view())
                for (auto &l : renderView(*item->view(), indent + 4)) lines.push_back(std::move(l));
        }
        return lines;
    }
    // The children of a popup, field or button are not shown: a real toolkit draws none.
    if (dynamic_cast<const Control *>(&view)) return lines;
    for (const auto &sub : view.subviews())
        for (auto &l : renderView(*sub, indent + 2)) lines.push_back(std::move(l));
    return lines;
}

std::vector<std::string> TextRenderer::renderWindow(const Window &window, int indent) {
    std::string pad(static_cast<size_t>(indent), ' ');
    std::string head = pad + window.className();
    if (!window.identifier().empty()) head += " #" + window.identifier();
    head += " " + quote(window.title());
    std::vector<std::string> lines{head};
    // A window without a content view gives just its head line.
    if (auto content = window.contentView())
        for (auto &l : renderView(*content, indent + 2)) lines.push_back(std::move(l));
    return lines;
}

}  // namespace vdz::ui
