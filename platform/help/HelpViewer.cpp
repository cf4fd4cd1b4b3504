/*
 * Keeps a registry of help books by name and opens their pages in the desktop's browser.
 * Registration reads a bundle's property list and files the book under its own name and its
 * translated ones. A later request looks the name up, searches the book's folders by language for
 * the page file, emits a help event and hands a file URL to xdg-open. A book must therefore be
 * registered before its pages can be found. The registry is shared by the whole process and
 * guarded by one mutex.
 */
#include "platform/help/HelpViewer.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/bundle/Bundle.h"
#include "platform/bundle/StringsTable.h"
#include "platform/launch/Spawn.h"
#include "platform/plist/Plist.h"
#include "platform/system/Events.h"
#include "platform/system/System.h"

namespace vdz::help {

namespace fs = std::filesystem;

namespace {

struct Book {
    fs::path resources;      // the bundle's Contents/Resources
    fs::path folder;         // the book folder, relative to the resources
    std::string developmentRegion;
};

std::mutex &booksMutex() {
    static std::mutex m;
    return m;
}
std::map<std::string, Book> &books() {
    static std::map<std::string, Book> b;
    return b;
}

// A relative path of plain components, or nothing when a component would climb out.
std::optional<fs::path> relativeInside(const std::string &text) {
    // File system calls stop at a zero byte, so text containing one would name a different file
    // from the one checked here.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    fs::path out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '/')) {
        // Empty and "." components vanish, so "/a//./b" becomes "a/b". A leading slash is thus
        // dropped rather than refused; a caller that minds has to test for it.
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        out /= part;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::string> readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The book's name as each language of the bundle translates it.
std::vector<std::string> translatedNames(const fs::path &resources) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code forms keep this from throwing: a missing or unreadable resources folder ends
    // the loop, and the names found so far are returned.
    for (fs::directory_iterator it(resources, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".lproj") continue;
        auto text = readText(it->path() / "InfoPlist.strings");
        if (!text) continue;
        auto table = bundle::parseStrings(*text).entries;
        if (auto name = table.find("CFBundleHelpBookName"); name != table.end() && !name->second.empty())
            out.push_back(name->second);
    }
    return out;
}

bool isRegularFile(const fs::path &path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool hasDisplay() {
    // A variable that is set but empty counts as absent.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char *value = std::getenv(name); value && *value) return true;
    return false;
}

// Percent-encodes every byte outside the plain set, so a space becomes %20 and a UTF-8 "ü" becomes
// %C3%BC. The loop variable is unsigned so that bytes from 0x80 up give table indexes of 0 to 15
// instead of negative ones.
void appendEncoded(std::string &out, const std::string &text, bool keepSlash) {
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || (keepSlash && c == '/');
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
}

}  // namespace

bool registerHelpBook(const fs::path &bundleLocation) {
    std::error_code ec;
    // Made absolute now, so that later page lookups do not depend on the working directory, and
    // pageURL gets a path starting with a slash.
    fs::path location = fs::absolute(bundleLocation, ec);
    if (ec) return false;
    location = location.lexically_normal();
    auto info = plist::Document::readFile(location / "Contents" / "Info.plist");
    if (!info || plist_get_node_type(info->root()) != PLIST_DICT) return false;
    auto name = plist::stringValue(plist::dictItem(info->root(), "CFBundleHelpBookName"));
    auto folderText = plist::stringValue(plist::dictItem(info->root(), "CFBundleHelpBookFolder"));
    if (!name || name->empty() || !folderText) return false;
    auto folder = relativeInside(*folderText);
    // The order matters: relativeInside has already refused empty text, so front() has a character
    // to read. The slash test is needed because relativeInside would quietly accept "/Help" as
    // "Help".
    if (!folder || folderText->front() == '/') return false;

    Book book{location / "Contents" / "Resources", *folder,
              plist::stringValue(plist::dictItem(info->root(), "CFBundleDevelopmentRegion")).value_or("")};
    std::vector<std::string> names{*name};
    for (auto &translated : translatedNames(book.resources)) names.push_back(std::move(translated));
    // Locked only after all the file reading is done. A name registered earlier, by this bundle or
    // another, is overwritten by the newer book.
    std::lock_guard lock(booksMutex());
    for (const auto &n : names) books()[n] = book;
    return true;
}

std::optional<fs::path> pageFile(const std::string &bookName, const std::string &pagePath) {
    // The book is copied out under the lock, so the file checks below run without holding it and a
    // new registration cannot change it midway.
    Book book;
    {
        std::lock_guard lock(booksMutex());
        auto it = books().find(bookName);
        if (it == books().end()) return std::nullopt;
        book = it->second;
    }
    auto page = relativeInside(pagePath);
    if (!page) return std::nullopt;

    // Languages are tried in order of preference, then the development region, then English. With
    // "de" preferred and a region of "fr", the order is de, fr, en; a repeated language merely
    // repeats the same checks.
    std::vector<std::string> languages = bundle::Bundle::userPreferredLanguages();
    if (!book.developmentRegion.empty()) languages.push_back(book.developmentRegion);
    languages.push_back("en");
    const fs::path helpBundle = book.resources / book.folder / "Contents" / "Resources";
    for (const auto &language : languages) {
        // The language becomes part of a folder name, so one with a slash would lead into another
        // directory.
        if (language.empty() || language.find('/') != std::string::npos || language == "..") continue;
        const std::string lproj = language + ".lproj";
        // Two layouts are accepted for each language: the book folder as a bundle of its own with
        // .lproj folders inside it, or the book folder inside the outer bundle's .lproj. A
        // preferred language in either layout wins over the next language in both.
        for (const fs::path &candidate : {helpBundle / lproj / *page, book.resources / lproj / book.folder / *page})
            if (isRegularFile(candidate)) return candidate;
    }
    // Pages outside any .lproj folder come last, so a localized copy takes precedence.
    for (const fs::path &candidate : {helpBundle / *page, book.resources / book.folder / *page})
        if (isRegularFile(candidate)) return candidate;
    return std::nullopt;
}

std::string pageURL(const fs::path &file, const std::optional<std::string> &anchor) {
    std::string url = "file://";
    // Slashes stay as separators in the path, while in the anchor they are encoded as %2F.
    appendEncoded(url, file.string(), true);
    if (anchor && !anchor->empty()) {
        url.push_back('#');
        appendEncoded(url, *anchor, false);
    }
    return url;
}

std::optional<ShownPage> gotoPage(const std::optional<std::string> &bookName, const std::optional<std::string> &pagePath,
                                  const std::optional<std::string> &anchor) {
    if (!bookName || !pagePath) return std::nullopt;
    auto file = pageFile(*bookName, *pagePath);
    if (!file) return std::nullopt;
    std::string detail = *bookName + ": " + *pagePath;
    if (anchor && !anchor->empty()) detail += "#" + *anchor;
    system::emitEvent("help", detail);
    ShownPage shown{*file, false};
    // Without a display there is nobody to show the page to; the event alone records it.
    if (!hasDisplay()) return shown;
    // The opener's own complaints (a dozen lines when no browser is installed) would land in
    // the host's output; a page that does not open is one line of the log instead.
    const std::string what = "Help page " + file->string() + " did not open: ";
    std::string why;
    // The callback owns a copy of the message text, so it does not rely on this call's locals.
    // handedToOpener tells only whether the spawn succeeded; how xdg-open ended is judged in the
    // callback, which logs anything but exit status 0.
    shown.handedToOpener = launch::spawnQuietly({"xdg-open", pageURL(*file, anchor)}, [what](int status) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
        system::log(what + (WIFEXITED(status) ? "xdg-open exited with status " + std::to_string(WEXITSTATUS(status))
                                               : "xdg-open ended by signal " + std::to_string(WTERMSIG(status))));
    }, &why).has_value();
    if (!shown.handedToOpener) system::log(what + why);
    return shown;
}

}  // namespace vdz::help
