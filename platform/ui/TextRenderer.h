#pragma once
// A front end that prints a window's tree as text, one line per view: class, id, tag, title or
// text, enabled, hidden, items, selection. A secure field's text is never printed.
#include <string>
#include <vector>

namespace vdz::ui {

class Window;
class View;

class TextRenderer {
public:
    static std::vector<std::string> renderWindow(const Window &window, int indent = 0);
    static std::vector<std::string> renderView(const View &view, int indent = 0);
    // The one line of a view, without indentation.
    static std::string describeView(const View &view);
    // A text quoted as in a JSON string.
    static std::string quote(const std::string &text);
};

}  // namespace vdz::ui
