/*
 * Reads binary, XML and old text property lists into an owned libplist tree, queries and edits its
 * nodes, and replaces files on disk. Document::readFile loads the whole file and passes it to
 * parse, which picks a reader from the content and wraps the root in a Document that frees it on
 * destruction. The free functions work on borrowed nodes, so the tree around these must stay
 * alive. toXML does not call isValidForXML; a caller that wants that check runs it beforehand.
 */
#include "platform/plist/Plist.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text/TextEncoding.h"
#include "platform/plist/OpenStepPlist.h"

namespace vdz::plist {

namespace {

bool validUTF8(const char *s) { return vdz::text::isValidUTF8(s); }

// XML begins with its declaration, a document type or the plist element; the old text form
// never does (its data values begin with '<' and a hex digit).
bool looksLikeXML(std::string_view bytes) {
    size_t i = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    // "<?xml" answers true and "<0fbd>" false. substr shortens itself near the end, so short input
    // is compared without reading past it.
    return bytes.substr(i, 2) == "<?" || bytes.substr(i, 2) == "<!" || bytes.substr(i, 6) == "<plist";
}

}  // namespace

Document &Document::operator=(Document &&other) noexcept {
    // Moving a document onto itself must change nothing; without this test the tree would be freed
    // and the handle to it then used and cleared.
    if (this != &other) {
        if (root_) plist_free(root_);
        root_ = other.root_;
        other.root_ = nullptr;
    }
    return *this;
}

Document::~Document() {
    if (root_) plist_free(root_);
}

std::optional<Document> Document::parse(std::string_view bytes, std::string *error) {
    // libplist takes lengths as 32-bit numbers, so a longer input would be cut by the casts below.
    if (bytes.empty() || bytes.size() > UINT32_MAX) {
        if (error) *error = "empty or oversized property list";
        return std::nullopt;
    }
    plist_t root = nullptr;
    if (plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else if (looksLikeXML(bytes)) {
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        // The old text form has no signature to detect, so it is the last resort once binary and
        // XML are ruled out. Its reader names the fault and the line, which the message passes on.
        std::string why;
        root = parseOpenStep(bytes, &why);
        if (!root) {
            if (error) *error = "not a property list: " + why;
            return std::nullopt;
        }
    }
    if (!root) {
        if (error) *error = "not a property list";
        return std::nullopt;
    }
    return Document(root);
}

std::optional<Document> Document::readFile(const std::filesystem::path &path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = std::string("cannot read: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // An empty file is no read error here; it leaves the buffer empty, and parse refuses that with
    // its own message.
    if (in.bad()) {
        if (error) *error = "cannot read";
        return std::nullopt;
    }
    return parse(buffer.str(), error);
}

std::optional<std::string> Document::toXML() const {
    if (!root_) return std::nullopt;
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root_, &xml, &length);
    if (!xml) return std::nullopt;
    // Copied by length, because the text belongs to libplist's allocation and is freed right
    // after.
    std::string out(xml, length);
    std::free(xml);
    return out;
}

std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char *value = nullptr;
    // libplist hands out a fresh copy of the text, which has to be freed here.
    plist_get_string_val(node, &value);
    if (!value) return std::nullopt;
    std::string out(value);
    std::free(value);
    return out;
}

std::optional<std::vector<std::string>> stringArray(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> out;
    uint32_t n = plist_array_get_size(node);
    for (uint32_t i = 0; i < n; ++i) {
        auto s = stringValue(plist_array_get_item(node, i));
        // One element that is not text voids the whole answer, so a caller never takes a partial
        // list for a full one. An empty array gives an empty vector.
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

plist_t dictItem(plist_t dict, const std::string &key) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return nullptr;
    // The item stays owned by the dictionary: it must not be freed by the caller, nor used once it
    // has been removed.
    return plist_dict_get_item(dict, key.c_str());
}

bool removeDictItem(plist_t dict, const std::string &key) {
    // dictItem already answers null for a missing node, another type or an absent key, so these
    // three end here.
    if (!dictItem(dict, key)) return false;
    plist_dict_remove_item(dict, key.c_str());
    return true;
}

bool removeFirstString(plist_t array, const std::string &value) {
    if (!array || plist_get_node_type(array) != PLIST_ARRAY) return false;
    uint32_t n = plist_array_get_size(array);
    for (uint32_t i = 0; i < n; ++i) {
        // An element that is not text gives an empty optional, which equals no string, not even an
        // empty one.
        if (stringValue(plist_array_get_item(array, i)) == value) {
            plist_array_remove_item(array, i);
            // Leaving at once matters: the removal shifts the later elements, and n no longer
            // matches the array.
            return true;
        }
    }
    return false;
}

bool isValidForXML(plist_t node) {
    if (!node) return false;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_REAL:
    case PLIST_DATA:
    case PLIST_DATE:
        return true;
    case PLIST_STRING: {
        auto s = stringValue(node);
        return s && validUTF8(s->c_str());
    }
    case PLIST_ARRAY: {
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i)
            if (!isValidForXML(plist_array_get_item(node, i))) return false;
        return true;
    }
    case PLIST_DICT: {
        plist_dict_iter it = nullptr;
        // The iterator is allocated by libplist. The loop below ends with break, never with
        // return, so that it is freed whatever the outcome.
        plist_dict_new_iter(node, &it);
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary.
            if (!value) { std::free(key); break; }
            // Keys are written into the XML as text too, so they have to pass the same UTF-8 test
            // as string values.
            if (!key || !validUTF8(key) || !isValidForXML(value)) ok = false;
            std::free(key);
            if (!ok) break;
        }
        std::free(it);
        return ok;
    }
    default:
        // Keyed archiver UIDs and other binary-only kinds have no XML form.
        return false;
    }
}

bool writeFileAtomically(const std::filesystem::path &path, std::string_view bytes, std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error) *error = what + ": " + std::strerror(errno);
        return false;
    };
    // For "prefs.plist" the pattern is ".prefs.plist.XXXXXX" in the same folder, because rename
    // cannot cross file systems. mkstemp writes the name it chose back into tmpl, which the later
    // unlink and rename rely on.
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return fail("cannot create a temporary file");
    // The new file takes the place of the old one with the old one's access rights; a new
    // file keeps the private rights it was made with.
    struct stat old {};
    // Only an existing regular file passes on its rights. The mask drops the file type bits that
    // st_mode also carries.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return fail("cannot keep the file's access rights");
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmpl.c_str());
            return fail("cannot write");
        }
        // write may take fewer bytes than offered. If 4096 of 10000 are taken, the next round
        // offers the remaining 5904 from that offset.
        done += static_cast<size_t>(n);
    }
    // The data is flushed before the rename; otherwise a crash could leave the new name pointing
    // at content that never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(tmpl.c_str());
        return fail("cannot flush");
    }
    if (::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return fail("cannot replace");
    }
    return true;
}

}  // namespace vdz::plist
