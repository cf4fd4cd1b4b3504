#include <fstream>
#include <regex>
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
            EXPECT_EQ(*file, shippedBook() / (std::string(lang) + ".lproj") / page);
            EXPECT_NE(readAll(*file).find(std::string("<html lang=\"") + lang + "\">"), std::string::npos) << *file;
        }
    }
}

TEST_F(ShippedHelpBook, EveryLinkOfEveryPageLeadsToAFileOfTheBook) {
    const std::regex link(R"((?:href|src|url)=["']?([^"'>\s]+))");
    int pages = 0, links = 0;
    for (const auto &entry : fs::recursive_directory_iterator(shippedBook())) {
        if (entry.path().extension() != ".htm") continue;
        ++pages;
        std::string text = readAll(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            std::string target = (*it)[1].str();
            if (target.rfind("http:", 0) == 0 || target.rfind("https:", 0) == 0) continue;
            target = target.substr(0, target.find('#'));
            ++links;
            fs::path resolved = (entry.path().parent_path() / target).lexically_normal();
            EXPECT_TRUE(fs::is_regular_file(resolved)) << entry.path() << " links to " << (*it)[1].str();
            EXPECT_EQ(resolved.string().rfind(shippedBook().lexically_normal().string(), 0), 0u)
                << entry.path() << " leaves the book: " << target;
        }
    }
    EXPECT_EQ(pages, 6);
    EXPECT_GT(links, 10);
}

}  // namespace
