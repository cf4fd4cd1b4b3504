#pragma once
// The help viewer: help books registered from bundles, and pages of them opened by book name.
//
// A bundle's information list names its book (CFBundleHelpBookName) and the book's folder
// among the bundle's resources (CFBundleHelpBookFolder). Pages lie in the book folder per
// language, in either of the two forms books come in:
//   Resources/<folder>/Contents/Resources/<lang>.lproj/<page path>   (a help bundle)
//   Resources/<lang>.lproj/<folder>/<page path>                      (a localized folder)
// and, for pages not translated, the same without the language folder.
//
// Registrations are kept by the viewer for the life of the process; they are not written to
// any file, so nothing in the user's home folder changes when a book is registered.
#include <filesystem>
#include <optional>
#include <string>

namespace vdz::help {

// Registers the book of the bundle folder at `bundleLocation` under its name and under every
// translation of its name in the bundle's InfoPlist strings tables. A later registration of a
// name replaces the earlier one. Answers false, registering nothing, when the bundle has no
// readable information list, no book name or no usable book folder.
bool registerHelpBook(const std::filesystem::path &bundleLocation);

// The file of a page of a registered book for the user's languages (Bundle's
// userPreferredLanguages, then the bundle's development region, then "en"). A page path is
// relative to the book; leading slashes are ignored. Nothing for an unknown book, a page the
// book lacks, or a page path that would leave the book ("..").
std::optional<std::filesystem::path> pageFile(const std::string &bookName, const std::string &pagePath);

// The address the desktop's opener gets: a percent-encoded file URL, with "#anchor" when an
// anchor is given.
std::string pageURL(const std::filesystem::path &file, const std::optional<std::string> &anchor);

struct ShownPage {
    std::filesystem::path file;
    bool handedToOpener = false;  // a display was there and xdg-open was started with the page
};

// Opens a page of a registered book at an anchor. When the page is found, the event "help"
// is emitted with "<book name>: <page path>" (and "#<anchor>"), and in a session with a
// display (DISPLAY or WAYLAND_DISPLAY set) the page is handed to xdg-open, started without a
// shell; its messages are dropped, and when it cannot be started or ends with a failure, one
// line "Help page FILE did not open: ..." goes to the system log. Answers the page, or nothing
// when no page was found (then nothing happens).
std::optional<ShownPage> gotoPage(const std::optional<std::string> &bookName, const std::optional<std::string> &pagePath,
                                  const std::optional<std::string> &anchor);

}  // namespace vdz::help
