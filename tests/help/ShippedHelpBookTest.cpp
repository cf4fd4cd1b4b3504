/*
 * Checks the help book that lies in the built plug-in, not one made up for the test, so the bundle
 * must be in the build folder before these tests run. The fixture opens it and registers its book,
 * after which pages are found by the name "Vuruzo Doz Help". One test calls the help functions and
 * follows each request to a file of the right language. The other reads every page in the book and
 * follows its links on disk.
 */
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "common/UtilityFunctions.h"
#include "platform/bundle/Bundle.h"
#include "platform/help/HelpViewer.h"
#include "tests/help/HelpFixtures.h"

namespace {

using namespace vdz::test;
namespace fs = std::filesystem;

fs::path shippedBundle() { return buildDir() / "VuruzoDoz.plugin"; }
fs::path shippedBook() { return shippedBundle() / "Contents/Resources/VuruzoDoz.help/Contents/Resources"; }

// A file that cannot be opened gives an empty text, not an error.
std::string readAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class ShippedHelpBook : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = vdz::bundle::Bundle::open(shippedBundle());
        // A fatal failure in SetUp keeps the test body from running, so the tests may use the
        // bundle without checking it.
        ASSERT_TRUE(bundle) << shippedBundle();
        RegisterHelpBook(bundle);
    }
    ScopedLanguage language{std::nullopt};
    std::shared_ptr<vdz::bundle::Bundle> bundle;
};

TEST_F(ShippedHelpBook, TheDialogsOpenTheirPagesInEnglishAndGerman) {
    for (const char *lang : {"en", "de"}) {
        ScopedEnv language("LANGUAGE", lang);
        EventRecorder recorder;
        GotoHelpPage(bundle, std::string("fax.htm"), std::nullopt);
        // The folder and the page name are joined with a slash, which gives the second event
        // below.
        GotoHelpPage2_106(nullptr, std::string(""), bundle, std::string("BrenloVuruzoDozHelp"),
                          std::string("set_check_fax_transmission.htm"), std::nullopt);
        GotoHelpPage(bundle, std::string("set_check_fax_transmission.htm"), std::nullopt);
        EXPECT_EQ(recorder.events(),
                  (std::vector<std::string>{"help Vuruzo Doz Help: fax.htm",
                                            "help Vuruzo Doz Help: BrenloVuruzoDozHelp/set_check_fax_transmission.htm",
                                            "help Vuruzo Doz Help: set_check_fax_transmission.htm"}))
            << lang;
        for (const char *page : {"fax.htm", "BrenloVuruzoDozHelp/set_check_fax_transmission.htm",
                                 "set_check_fax_transmission.htm"}) {
            auto file = vdz::help::pageFile("Vuruzo Doz Help", page);
            ASSERT_TRUE(file) << lang << " " << page;
            // Falling back to another language is not enough here: each language must have all
            // three pages itself.
            EXPECT_EQ(*file, shippedBook() / (std::string(lang) + ".lproj") / page);
            // The lang attribute shows that the content matches the folder the page lies in.
            EXPECT_NE(readAll(*file).find(std::string("<html lang=\"") + lang + "\">"), std::string::npos) << *file;
        }
    }
}

// The targets of href=, src= and url= (the refresh of a moved page) in a page's text.
std::vector<std::string> linkTargets(const std::string &text) {
    std::vector<std::string> out;
    for (const char *attribute : {"href=", "src=", "url="}) {
        for (size_t at = text.find(attribute); at != std::string::npos; at = text.find(attribute, at + 1)) {
            size_t start = at + std::string(attribute).size();
            // The quote is optional because a refresh carries its target bare, as in content="0;
            // url=fax.htm".
            if (start < text.size() && (text[start] == '"' || text[start] == '\'')) ++start;
            size_t end = text.find_first_of("\"'> \t\n", start);
            // If no end is found, the length is huge and substr cuts it to the rest of the text.
            out.push_back(text.substr(start, end - start));
        }
    }
    return out;
}

TEST_F(ShippedHelpBook, EveryLinkOfEveryPageLeadsToAFileOfTheBook) {
    int pages = 0, links = 0;
    for (const auto &entry : fs::recursive_directory_iterator(shippedBook())) {
        if (entry.path().extension() != ".htm") continue;
        ++pages;
        for (const std::string &link : linkTargets(readAll(entry.path()))) {
            if (link.rfind("http:", 0) == 0 || link.rfind("https:", 0) == 0) continue;
            // Only the file is checked, not the anchor: "fax.htm#top" becomes "fax.htm".
            std::string target = link.substr(0, link.find('#'));
            ++links;
            // Links count from the folder of their page. Resolving the ".." parts first lets the
            // prefix check below see where a link really ends.
            fs::path resolved = (entry.path().parent_path() / target).lexically_normal();
            EXPECT_TRUE(fs::is_regular_file(resolved)) << entry.path() << " links to " << link;
            EXPECT_EQ(resolved.string().rfind(shippedBook().lexically_normal().string(), 0), 0u)
                << entry.path() << " leaves the book: " << link;
        }
    }
    // The exact number catches a page that got lost in the build, and an empty walk that would
    // pass without checking anything. It has to change when a page is added or removed.
    EXPECT_EQ(pages, 6);
    EXPECT_GT(links, 10);
}

}  // namespace
