#include "platform/ui/TextRenderer.h"

#include <nlohmann/json.hpp>

#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

std::string TextRenderer::quote(const std::string &text) {
    // Text that is not valid UTF-8 is shown with replacement characters rather than refused.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

std::string cell(const Value &v) {
    if (v.isText()) return TextRenderer::quote(v.stringValue());
    if (v.isNull()) return "-";
    return v.description();
}

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string TextRenderer::describeView(const View &view) {
    std::string line = view.className();
    if (!view.identifier().empty()) line += " #" + view.identifier();
    if (view.tag() != 0) line += " tag=" + std::to_string(view.tag());
    if (auto field = dynamic_cast<const TextField *>(&view)) {
        // A secure field shows that it is one, never what it holds.
        if (field->isSecure()) line += " secure";
        else line += std::string(field->isEditable() ? " field " : " label ") + quote(field->stringValue());
    } else if (auto popup = dynamic_cast<const PopUpButton *>(&view)) {
        line += " items=[";
        for (int64_t i = 0; i < popup->numberOfItems(); ++i) {
            auto item = popup->itemAtIndex(i);
            if (i) line += ", ";
            if (i == popup->indexOfSelectedItem()) line += "*";
            line += quote(item->title());
            if (!item->isEnabled()) line += " (disabled)";
        }
        line += "]";
    } else if (auto button = dynamic_cast<const Button *>(&view)) {
        switch (button->buttonType()) {
        case ButtonType::Switch: line += " checkbox"; break;
        case ButtonType::Radio: line += " radio"; break;
        default: break;
        }
        line += " " + quote(button->title());
        if (button->buttonType() != ButtonType::MomentaryPushIn) line += button->state() == OnState ? " on" : " off";
    } else if (auto table = dynamic_cast<const TableView *>(&view)) {
        line += " columns=[";
        bool first = true;
        for (const auto &c : table->tableColumns()) {
            if (c->isHidden()) continue;
            if (!first) line += ", ";
            first = false;
            line += quote(c->title());
        }
        line += "] rows=" + std::to_string(table->numberOfRows()) + " selection=[";
        first = true;
        for (size_t r : table->selectedRowIndexes()) {
            if (!first) line += ", ";
            first = false;
            line += std::to_string(r);
        }
        line += "]";
    } else if (auto tab = dynamic_cast<const TabView *>(&view)) {
        line += " tabs=[";
        for (int64_t i = 0; i < tab->numberOfTabViewItems(); ++i) {
            if (i) line += ", ";
            if (i == tab->indexOfSelectedTabViewItem()) line += "*";
            line += quote(tab->tabViewItemAtIndex(i)->label());
        }
        line += "]";
    } else if (auto picker = dynamic_cast<const DatePicker *>(&view)) {
        line += " " + twoDigits(picker->hours()) + ":" + twoDigits(picker->minutes());
    } else if (auto box = dynamic_cast<const Box *>(&view)) {
        line += " " + quote(box->title());
    }
    if (!view.isEnabled()) line += " disabled";
    if (view.isHidden()) line += " hidden";
    return line;
}

std::vector<std::string> TextRenderer::renderView(const View &view, int indent) {
    std::vector<std::string> lines;
    std::string pad(static_cast<size_t>(indent), ' ');
    lines.push_back(pad + describeView(view));
    if (view.isHidden()) return lines;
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
    if (auto content = window.contentView())
        for (auto &l : renderView(*content, indent + 2)) lines.push_back(std::move(l));
    return lines;
}

}  // namespace vdz::ui
