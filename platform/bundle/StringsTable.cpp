/*
 * Parses strings tables in one forward pass with a single cursor, pos_. run() loops over entries,
 * calling skipSpaceAndComments() between tokens and token() for keys and values, which hands
 * quoted texts to quoted(). A helper that fails records errorPos_ and error_ and returns false or
 * nothing; run() then stops and fail() turns these into a line and a message. There is no recovery
 * after a fault, so the result holds just the entries completed before it.
 */
#include "platform/bundle/StringsTable.h"

#include <cctype>

#include "platform/text/TextEncoding.h"

namespace vdz::bundle {

namespace {

class Parser {
public:
    explicit Parser(std::string_view t) : text_(t) {
        // A leading UTF-8 byte order mark is skipped, since its bytes would otherwise pass
        // bareChar() and become part of the first key.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    }

    StringsParseResult run() {
        StringsParseResult result;
        for (;;) {
            if (!skipSpaceAndComments()) return fail(result);
            // The text may end only here, between entries; anywhere later the entry is incomplete
            // and counts as a fault.
            if (pos_ >= text_.size()) return result;
            entryStart_ = pos_;
            auto key = token();
            if (!key) return fail(result);
            if (!skipSpaceAndComments()) return fail(result);
            std::string value;
            if (peek() == ';') {
                value = *key;  // "key"; alone maps the key to itself
            } else {
                if (peek() != '=') return failEntry(result, "expected '=' after the key");
                ++pos_;
                if (!skipSpaceAndComments()) return fail(result);
                auto v = token();
                if (!v) return fail(result);
                value = *v;
                if (!skipSpaceAndComments()) return fail(result);
            }
            if (peek() != ';') return failEntry(result, "expected ';' after the entry");
            ++pos_;
            // Stored only once the ';' is seen, so no half-read entry gets in. A repeated key
            // takes the later value.
            result.entries[*key] = value;
        }
    }

private:
    // The end of the text reads as '\0', which matches none of the expected characters, so callers
    // need no bounds check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    int lineAt(size_t p) const {
        int line = 1;
        for (size_t i = 0; i < p && i < text_.size(); ++i)
            if (text_[i] == '\n') ++line;
        return line;
    }

    StringsParseResult &fail(StringsParseResult &r, std::string what = {}) {
        r.faultLine = lineAt(errorPos_ ? errorPos_ : pos_);
        // A message passed in wins over the one a helper recorded.
        r.fault = what.empty() ? error_ : what;
        if (r.fault.empty()) r.fault = "malformed entry";
        return r;
    }

    // A missing '=' or ';' is noticed only at the next token, possibly lines later; the entry
    // that lacks it is where the fault is.
    StringsParseResult &failEntry(StringsParseResult &r, const std::string &what) {
        fail(r, what);
        r.faultLine = lineAt(entryStart_);
        return r;
    }

    bool skipSpaceAndComments() {
        for (;;) {
            while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
            if (text_.substr(pos_, 2) == "/*") {
                size_t end = text_.find("*/", pos_ + 2);
                if (end == std::string_view::npos) {
                    errorPos_ = pos_;
                    error_ = "unterminated comment";
                    return false;
                }
                pos_ = end + 2;
            } else if (text_.substr(pos_, 2) == "//") {
                size_t end = text_.find('\n', pos_);
                pos_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return true;
            }
        }
    }

    // Bytes from 0x80 up count, which keeps multi-byte UTF-8 characters whole. As '/' counts too,
    // a//b is one word: comments are recognized only where a token could start.
    static bool bareChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-' || c == '/' ||
               c == ':' || (static_cast<unsigned char>(c) >= 0x80);
    }

    std::optional<std::string> token() {
        if (peek() == '"') return quoted();
        size_t start = pos_;
        while (pos_ < text_.size() && bareChar(text_[pos_])) ++pos_;
        if (pos_ == start) {
            errorPos_ = pos_;
            error_ = "expected a quoted text";
            return std::nullopt;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Needs exactly four hex digits and moves pos_ only on success: 00e9 gives 0xE9.
    std::optional<uint32_t> hexUnit() {
        if (pos_ + 4 > text_.size()) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = text_[pos_ + i];
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 16 + uint32_t(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        }
        pos_ += 4;
        return v;
    }

    std::optional<std::string> quoted() {
        size_t start = pos_;
        ++pos_;
        std::string out;
        while (pos_ < text_.size()) {
            char c = text_[pos_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as unterminated
            // text.
            if (pos_ >= text_.size()) break;
            char e = text_[pos_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '0': out += '\0'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case 'U':
            case 'u': {
                auto unit = hexUnit();
                if (!unit) {
                    errorPos_ = pos_;
                    error_ = "bad \\U escape";
                    return std::nullopt;
                }
                uint32_t cp = *unit;
                // A high surrogate is joined with the low one after it: \UD83D\UDE00 gives 0x10000
                // + (0x3D << 10) + 0x200 = 0x1F600. If the second unit is no low surrogate, pos_
                // goes back so that it is decoded by itself.
                if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\U") {
                    size_t save = pos_;
                    pos_ += 2;
                    auto low = hexUnit();
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    else pos_ = save;
                }
                // A lone surrogate has no UTF-8 form, so the replacement character stands in:
                // \UD83D\U0041 gives U+FFFD and then A.
                if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
                vdz::text::appendUTF8(out, cp);
                break;
            }
            // An unknown escape drops the backslash: \q gives q.
            default: out += e; break;
            }
        }
        errorPos_ = start;
        error_ = "unterminated quoted text";
        return std::nullopt;
    }

    // A view, not a copy: the caller's text must outlive the parser. Results are copied into
    // strings of their own.
    std::string_view text_;
    size_t pos_ = 0;
    size_t errorPos_ = 0;
    size_t entryStart_ = 0;
    std::string error_;
};

}  // namespace

StringsParseResult parseStrings(std::string_view text) { return Parser(text).run(); }

}  // namespace vdz::bundle
