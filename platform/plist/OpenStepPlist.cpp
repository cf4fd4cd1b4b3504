/*
 * Reads the old text form of property lists into a libplist tree by recursive descent.
 * parseDocument starts value, which looks at the next character and hands over to dictionary,
 * array, data or string; the first two call value again for what they hold. They all advance one
 * shared position, and the first fault recorded by fail ends the parse as the callers pass the
 * empty result up. Half-built containers are held in Node and so are freed on such an exit;
 * ownership leaves the parser only with the finished root.
 */
#include "platform/plist/OpenStepPlist.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/text/TextEncoding.h"

namespace vdz::plist {

namespace {

// Far deeper than any preferences file; it keeps a hostile file from exhausting the stack.
constexpr int kMaxDepth = 200;

// plist_free takes the children of a node with it, so an item put into a container must no longer
// be owned by a Node of its own.
struct NodeFree {
    void operator()(plist_t node) const {
        if (node) plist_free(node);
    }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;

bool isBareCharacter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    plist_t parseDocument(std::string *error) {
        // The bytes of a UTF-8 byte order mark are neither white space nor bare characters, so
        // value would refuse them.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        Node root = value(0);
        // skipSpace can record a fault here as well, for a comment left open after the value. The
        // outcome is therefore judged by fault_, and a root already built is freed on the way out.
        if (root && skipSpace() && pos_ < text_.size()) fail("unexpected text after the value");
        if (!fault_.empty()) {
            if (error) *error = "line " + std::to_string(line()) + ": " + fault_;
            return nullptr;
        }
        return root.release();
    }

private:
    Node fail(const std::string &what) {
        // The innermost method meets the fault first; keeping that message stops a later, vaguer
        // one from replacing it.
        if (fault_.empty()) fault_ = what;
        return nullptr;
    }

    int line() const {
        int n = 1;
        // Counts the newlines before the position where parsing stopped, starting at 1. An open
        // quoted text is thus reported at the last line, an open comment at the line where it
        // begins, since skipSpace leaves pos_ there.
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) n += text_[i] == '\n';
        return n;
    }

    // Skips white space and comments; false for a comment left open.
    bool skipSpace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (text_.compare(pos_, 2, "//") == 0) {
                size_t end = text_.find('\n', pos_);
                // A // comment on the last line needs no newline; it runs to the end of the text.
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    fail("a comment is not closed");
                    return false;
                }
                pos_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    bool expect(char c, const char *what) {
        if (!skipSpace()) return false;
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        fail(std::string("expected ") + what);
        return false;
    }

    Node value(int depth) {
        // The root has depth 0 and each container adds one, so a value at depth 200 is still read
        // and one at 201 is refused.
        if (depth > kMaxDepth) return fail("nested too deeply");
        if (!skipSpace()) return nullptr;
        if (pos_ >= text_.size()) return fail("expected a value");
        char c = text_[pos_];
        if (c == '{') return dictionary(depth);
        if (c == '(') return array(depth);
        if (c == '<') return data();
        auto s = string();
        if (!s) return nullptr;
        // Passing C text loses nothing: quoted refuses zero characters and a bare word cannot
        // contain one.
        return Node(plist_new_string(s->c_str()));
    }

    Node dictionary(int depth) {
        ++pos_;
        Node dict(plist_new_dict());
        for (;;) {
            if (!skipSpace()) return nullptr;
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return dict;
            }
            if (pos_ >= text_.size()) return fail("a dictionary is not closed");
            auto key = string();
            if (!key) return nullptr;
            if (!expect('=', "'=' after a key")) return nullptr;
            Node item = value(depth + 1);
            if (!item) return nullptr;
            // The semicolon is required after the last pair too, so "{ a = b }" fails while "{ a =
            // b; }" and "{}" are read.
            if (!expect(';', "';' after a dictionary value")) return nullptr;
            // release passes ownership to the dictionary. A key that occurs again replaces the
            // earlier value.
            plist_dict_set_item(dict.get(), key->c_str(), item.release());
        }
    }

    Node array(int depth) {
        ++pos_;
        Node list(plist_new_array());
        for (;;) {
            if (!skipSpace()) return nullptr;
            if (pos_ < text_.size() && text_[pos_] == ')') {
                ++pos_;
                return list;
            }
            if (pos_ >= text_.size()) return fail("an array is not closed");
            Node item = value(depth + 1);
            if (!item) return nullptr;
            plist_array_append_item(list.get(), item.release());
            // After a comma the loop starts over and may meet ')' at once, so "(a, b,)" is read as
            // two items. A ')' without a comma is left in place for the top of the loop to
            // consume.
            if (!skipSpace()) return nullptr;
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
            } else if (pos_ >= text_.size() || text_[pos_] != ')') {
                return fail("expected ',' or ')' in an array");
            }
        }
    }

    Node data() {
        ++pos_;
        std::vector<char> bytes;
        // Holds the first digit of a pair, or -1 between bytes. For "0fbd", 0 waits, f completes
        // the byte 15, then b waits and d gives 11 * 16 + 13 = 189. White space may fall even
        // inside a pair, but comments are not skipped here.
        int high = -1;
        for (;;) {
            if (pos_ >= text_.size()) return fail("data is not closed");
            unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '>') break;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            int d = hexDigit(c);
            if (d < 0) return fail("data holds a character that is no hex digit");
            if (high < 0) {
                high = d;
            } else {
                bytes.push_back(static_cast<char>(high * 16 + d));
                high = -1;
            }
        }
        // A digit still waiting at '>' has no partner. Without this test "<0fb>" would silently
        // lose its last digit.
        if (high >= 0) return fail("data has an odd number of hex digits");
        return Node(plist_new_data(bytes.data(), bytes.size()));
    }

    std::optional<std::string> string() {
        // Reads the character without a bounds test; value and dictionary both make sure that one
        // is left before they call.
        unsigned char c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"' || c == '\'') return quoted(static_cast<char>(c));
        std::string out;
        while (pos_ < text_.size() && isBareCharacter(static_cast<unsigned char>(text_[pos_]))) out.push_back(text_[pos_++]);
        // Nothing was consumed, so the current character can begin no text, as with '=' or ';' in
        // the place of a value.
        if (out.empty()) {
            fail("unexpected character");
            return std::nullopt;
        }
        return out;
    }

    std::optional<std::string> quoted(char quote) {
        ++pos_;
        std::string out;
        // Escaped characters gather as UTF-16, so that a \U pair makes one character.
        std::u16string escaped;
        auto bad = [this](const char *what) -> std::optional<std::string> {
            fail(what);
            return std::nullopt;
        };
        // Converts the gathered units and appends them to the output. It has to run before a plain
        // byte is appended, or the escaped characters would end up behind text that follows them.
        auto flush = [&]() {
            if (escaped.empty()) return true;
            auto text = vdz::text::utf16ToUtf8(escaped);
            escaped.clear();
            if (!text) return false;
            out += *text;
            return true;
        };
        for (;;) {
            if (pos_ >= text_.size()) return bad("a quoted text is not closed");
            char c = text_[pos_++];
            if (c == quote) break;
            if (c != '\\') {
                // A plain character ends a run of escapes, so the first half of a surrogate pair
                // cannot wait across it for its second half.
                if (!flush()) return bad("a lone UTF-16 surrogate");
                // The text goes on as C text; a zero would silently cut it.
                if (c == '\0') return bad("a text holds a zero character");
                out.push_back(c);
                continue;
            }
            if (pos_ >= text_.size()) return bad("a quoted text is not closed");
            char e = text_[pos_++];
            char16_t unit = 0;
            switch (e) {
            case 'a': unit = u'\a'; break;
            case 'b': unit = u'\b'; break;
            case 'f': unit = u'\f'; break;
            case 'n': unit = u'\n'; break;
            case 'r': unit = u'\r'; break;
            case 't': unit = u'\t'; break;
            case 'v': unit = u'\v'; break;
            case 'U':
                if (pos_ + 4 > text_.size()) return bad("\\U needs four hex digits");
                for (int i = 0; i < 4; ++i) {
                    int d = hexDigit(static_cast<unsigned char>(text_[pos_++]));
                    if (d < 0) return bad("\\U needs four hex digits");
                    // Shifts in one hex digit at a time: for \U00e9 the unit goes 0, 0, 14, 14 *
                    // 16 + 9 = 233.
                    unit = static_cast<char16_t>(unit * 16 + d);
                }
                break;
            default:
                if (e >= '0' && e <= '7') {
                    unit = static_cast<char16_t>(e - '0');
                    // Takes at most two digits after the first: \101 goes 1, 8, 65, which is "A".
                    // The largest, \777, is 511 and fits a UTF-16 unit.
                    for (int i = 0; i < 2 && pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '7'; ++i)
                        unit = static_cast<char16_t>(unit * 8 + (text_[pos_++] - '0'));
                } else if (static_cast<unsigned char>(e) >= 0x80) {
                    // A backslash before a byte of a multi-byte character leaves the byte as it is.
                    if (!flush()) return bad("a lone UTF-16 surrogate");
                    out.push_back(e);
                    continue;
                } else {
                    // \\, \", \' and any other character stand for themselves.
                    unit = static_cast<char16_t>(e);
                }
            }
            // Escapes such as \0 and \U0000 get past the test for plain zero bytes, so the
            // finished unit is tested too.
            if (unit == 0) return bad("a text holds a zero character");
            escaped.push_back(unit);
        }
        // Escapes at the very end of the text are still waiting when the closing quote is met.
        if (!flush()) return bad("a lone UTF-16 surrogate");
        return out;
    }

    // Only a view: the caller's bytes must stay alive while the parser runs, which parseOpenStep
    // ensures by using it within a single call.
    std::string_view text_;
    size_t pos_ = 0;
    std::string fault_;
};

}  // namespace

plist_t parseOpenStep(std::string_view text, std::string *error) { return Parser(text).parseDocument(error); }

}  // namespace vdz::plist
