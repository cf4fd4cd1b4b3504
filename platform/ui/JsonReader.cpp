#include "platform/ui/JsonReader.h"

#include <vector>

namespace vdz::ui {

namespace {

using json = nlohmann::json;

// The document built from the parser's events through its public event interface, with the
// depth counted on the way in and a fault recorded instead of thrown. Like the parser's own
// builder, a key given twice keeps its last value.
class BoundedBuilder {
public:
    BoundedBuilder(json &root, size_t maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() { return put(nullptr), true; }
    bool boolean(bool v) { return put(v), true; }
    bool number_integer(json::number_integer_t v) { return put(v), true; }
    bool number_unsigned(json::number_unsigned_t v) { return put(v), true; }
    bool number_float(json::number_float_t v, const json::string_t &) { return put(v), true; }
    bool string(json::string_t &v) { return put(std::move(v)), true; }
    bool binary(json::binary_t &v) { return put(json::binary(std::move(v))), true; }
    bool key(json::string_t &k) {
        slot_ = &(*open_.back())[k];
        return true;
    }
    bool start_object(size_t) { return enter() && (open_.push_back(put(json::object())), true); }
    bool end_object() { return leave(); }
    bool start_array(size_t) { return enter() && (open_.push_back(put(json::array())), true); }
    bool end_array() { return leave(); }
    bool parse_error(size_t offset, const std::string &, const json::exception &e) {
        failed_ = true;
        offset_ = offset;
        kind_ = kindOf(e);
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    bool failed() const { return failed_; }
    size_t offset() const { return offset_; }
    const std::string &kind() const { return kind_; }

private:
    // Where a value goes: the whole document, the next element of the open array, or the
    // member of the open object whose key came last. Pointers into an array stay valid, since
    // an array grows only while none of its elements is open.
    json *put(json &&value) {
        if (open_.empty()) return &(root_ = std::move(value));
        json &parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *slot_ = std::move(value);
        return slot_;
    }
    bool enter() {
        if (++depth_ <= maxDepth_) return true;
        tooDeep_ = true;
        return false;
    }
    bool leave() {
        --depth_;
        open_.pop_back();
        return true;
    }

    // The parser's message without its position (given apart) and without the text it last
    // read.
    static std::string kindOf(const json::exception &e) {
        if (e.id == 406) return "number out of range";
        std::string kind = e.what();
        if (auto at = kind.find("syntax error "); at != std::string::npos) kind.erase(0, at);
        static const std::string read = "; last read: '";
        if (auto at = kind.find(read); at != std::string::npos) {
            // What was read runs to the quote before the fixed tail "; expected ...", or to the end.
            auto tail = kind.rfind("'; expected ");
            std::string rest = tail != std::string::npos && tail >= at + read.size() ? kind.substr(tail + 1) : "";
            kind = kind.substr(0, at) + rest;
        }
        return kind;
    }

    json &root_;
    std::vector<json *> open_;
    json *slot_ = nullptr;
    size_t maxDepth_;
    size_t depth_ = 0;
    bool tooDeep_ = false, failed_ = false;
    size_t offset_ = 0;
    std::string kind_;
};

// Where the text first goes one level deeper than the limit: brackets outside strings.
size_t firstTooDeep(std::string_view text, size_t maxDepth) {
    size_t depth = 0;
    bool inString = false, escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

// "line L, column C" of the character before `offset` (the parser's count of characters read).
std::string position(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i + 1 < offset; ++i)
        if (text[i] == '\n') ++line, lineStart = i + 1;
    size_t column = offset > lineStart ? offset - lineStart : 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::optional<nlohmann::json> readJson(std::string_view text, size_t maxDepth, std::string *error) {
    json root;
    BoundedBuilder builder(root, maxDepth);
    bool ok = json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.tooDeep()) {
        *error = position(text, firstTooDeep(text, maxDepth)) + ": nested deeper than " + std::to_string(maxDepth) + " levels";
        return std::nullopt;
    }
    if (!ok || builder.failed()) {
        *error = position(text, builder.offset()) + ": " + (builder.kind().empty() ? "not JSON" : builder.kind());
        return std::nullopt;
    }
    return root;
}

}  // namespace vdz::ui
