/*
 * Builds plugin bundles on disk for the help tests, records the events that the code under test
 * emits, and replaces the language settings for a scope. The display variables are cleared during
 * static initialisation, before main runs a test.
 */
#include "tests/help/HelpFixtures.h"

#include <cstdlib>
#include <fstream>

#include "platform/system/Events.h"

namespace vdz::test {

namespace fs = std::filesystem;

namespace {
// No test of this program may reach a real help viewer: without a display the viewer only
// records the page. Tests that follow the opener set a display and a stand-in opener.
const bool displayCleared = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();
}  // namespace

// Escapes the characters that would break element text: "A&B" becomes "<string>A&amp;B</string>".
std::string xmlString(const std::string &text) {
    std::string out = "<string>";
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out.push_back(c);
    }
    return out + "</string>";
}

fs::path makeBundle(const fs::path &parent, const std::string &name, const std::map<std::string, std::string> &info,
                    const std::map<std::string, std::string> &resources) {
    (void)displayCleared;
    fs::path bundle = parent / (name + ".plugin");
    fs::create_directories(bundle / "Contents" / "Resources");
    std::ofstream plist(bundle / "Contents" / "Info.plist");
    plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    // Values go in as raw XML, so a caller can supply an array or a number; plain text must pass
    // through xmlString() first.
    for (const auto &[key, value] : info) plist << "<key>" << key << "</key>" << value << "\n";
    plist << "</dict>\n</plist>\n";
    for (const auto &[relative, content] : resources) {
        fs::path file = bundle / "Contents" / "Resources" / relative;
        // A resource path may contain folders of its own, such as "de.lproj/InfoPlist.strings".
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    return bundle;
}

// The listener captures this, so the recorder must stay at one address and unregister before it
// dies.
EventRecorder::EventRecorder()
    : token_(system::addEventListener(
          [this](const std::string &kind, const std::string &detail) { events_.push_back(kind + " " + detail); })) {}

EventRecorder::~EventRecorder() { system::removeEventListener(token_); }

ScopedLanguage::ScopedLanguage(const std::optional<std::string> &language)
    : language_("LANGUAGE", language), all_("LC_ALL", std::nullopt), messages_("LC_MESSAGES", std::nullopt),
      lang_("LANG", std::nullopt) {}

}  // namespace vdz::test
