// The entry object, the base panel and the panel's title.
#include <cstring>

#include <gtest/gtest.h>

#include "VuruzoDozPDE/Sources/VuruzoDozPDEInterface.h"
#include "VuruzoDozPDE/Sources/VuruzoDozPDEPlugin.h"
#include "tests/support/TestSupport.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using vdz::test::fixture;
using vdz::test::TempDir;

namespace {

// The language is fixed to English so that the titles the tests expect do not depend on the
// machine's settings.
std::shared_ptr<vdz::bundle::Bundle> testBundle() {
    std::string error;
    auto bundle = vdz::bundle::Bundle::open(fixture("TestPanel.plugin"), &error);
    EXPECT_TRUE(bundle) << error;
    bundle->setPreferredLanguages({"en"});
    return bundle;
}

// Holds the objects that the callback points to. The callback is declared last, so it is built
// after them. Panels share the callback but not these objects, so a Host has to stay where it is
// for as long as its panels are used, and so does the printer description, which may be null.
struct Host {
    vdz::host::HostPrintSettings settings;
    vdz::host::HostPrintSession session{vdz::host::kPMDestinationPrinter};
    vdz::host::HostPrinter printer{std::nullopt};
    std::shared_ptr<vdz::host::HostCallback> callback;
    explicit Host(ppd_file_t *ppd)
        : callback(std::make_shared<vdz::host::HostCallback>(ppd, &session, &settings, &printer)) {}
};

}  // namespace

TEST(PluginEntry, PanelsOnlyForTheGeneralDialogTypeWithExactCase) {
    auto bundle = testBundle();
    vdzp::VuruzoDozPdePlugin plugin;
    ASSERT_TRUE(plugin.initWithBundle(bundle));
    Host host(nullptr);

    // The identifier is written out here and not taken from the host's constant, so a changed
    // constant could not go unnoticed.
    auto panels = plugin.PDEPanelsForType_withHostInfo("BDB091F4-E57F-11D3-B5CC-0050E4603277", host.callback);
    ASSERT_TRUE(panels);
    ASSERT_EQ(panels->size(), 1u);
    EXPECT_EQ((*panels)[0]->panelKind(), "com.example.testpanel");

    // The same identifier in small letters, an empty text, and one that differs in its last digit.
    // The answer is a list with nothing in it, not a missing list.
    for (const char *other : {"bdb091f4-e57f-11d3-b5cc-0050e4603277", "", "BDB091F4-E57F-11D3-B5CC-0050E4603278"}) {
        auto none = plugin.PDEPanelsForType_withHostInfo(other, host.callback);
        ASSERT_TRUE(none) << other;
        EXPECT_TRUE(none->empty()) << other;
    }
}

TEST(PluginEntry, EveryCallMakesANewPanelOverTheSameBundle) {
    auto bundle = testBundle();
    vdzp::VuruzoDozPdePlugin plugin;
    plugin.initWithBundle(bundle);
    Host host(nullptr);
    auto first = plugin.PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, host.callback);
    auto second = plugin.PDEPanelsForType_withHostInfo(vdz::host::kGeneralPageSetupDialogTypeIDStr, host.callback);
    ASSERT_TRUE(first && second);
    // Both lists are still alive here, so different addresses really mean two panels and not one
    // piece of memory used twice.
    EXPECT_NE((*first)[0].get(), (*second)[0].get());
    EXPECT_EQ((*first)[0]->panelKind(), (*second)[0]->panelKind());
}

TEST(PluginEntry, ASecondBundleLeavesTheFirstInPlace) {
    auto bundle = testBundle();
    TempDir dir;
    dir.write("Other.plugin/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.example.other</string></dict></plist>");
    auto other = vdz::bundle::Bundle::open(dir.path() / "Other.plugin");
    ASSERT_TRUE(other);
    vdzp::VuruzoDozPdePlugin plugin;
    EXPECT_TRUE(plugin.initWithBundle(bundle));
    // The second call reports success although it changes nothing, so its result does not tell a
    // caller which bundle is in use.
    EXPECT_TRUE(plugin.initWithBundle(other));
    EXPECT_EQ(plugin.bundle(), bundle);
}

// The model table name is "Localizable" and the attribute's text, with nothing between.
TEST(BasePanel, ModelTableNameFromTheLocalizableFileIndex) {
    // The line is put into a printer description, and the case gives the table name and title that
    // follow from it. The text "2" leads to Localizable2, and an empty text to Localizable.
    // Without the attribute, or with bytes that are not valid UTF-8, there is no table name and
    // the panel shows its default title.
    struct Case {
        const char *attributeLine;
        std::optional<std::string> table;
        std::string title;
    } cases[] = {
        {"*ZVLocalizableFileIndex: \"2\"\n", "Localizable2", "Model 2 Title"},
        {"*ZVLocalizableFileIndex: \"\"\n", "Localizable", "Default Title"},
        {"", std::nullopt, "Default Title"},
        {"*ZVLocalizableFileIndex: \"\xff\xfe\"\n", std::nullopt, "Default Title"},
    };
    auto bundle = testBundle();
    // Each case needs a new panel, because a panel keeps the title it has looked up once.
    for (const auto &c : cases) {
        TempDir dir;
        auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith(c.attributeLine));
        ASSERT_TRUE(ppd);
        Host host(ppd.get());
        auto panel = std::make_shared<vdzp::BasicPdeInterface>();
        ASSERT_TRUE(panel->initWithCallback_andBundle(host.callback, bundle));
        EXPECT_EQ(panel->localizedFileNameValue(), c.table) << c.attributeLine;
        EXPECT_EQ(panel->panelName(), c.title) << c.attributeLine;
    }
}

// Covers what a panel answers when its class adds nothing and the host has no printer description.
// None of these calls may need one. The options and the summary are missing values here, not empty
// ones.
TEST(BasePanel, BaseAnswersAndNoPrinterDescription) {
    auto bundle = testBundle();
    Host host(nullptr);
    auto panel = std::make_shared<vdzp::BasicPdeInterface>();
    ASSERT_TRUE(panel->initWithCallback_andBundle(host.callback, bundle));
    EXPECT_EQ(panel->localizedFileNameValue(), std::nullopt);
    EXPECT_EQ(panel->panelKind(), "com.example.testpanel");
    EXPECT_EQ(panel->panelView(), nullptr);
    EXPECT_EQ(panel->supportedPPDOptionKeys(), std::nullopt);
    EXPECT_EQ(panel->summaryInfo(), std::nullopt);
    EXPECT_TRUE(panel->shouldHide());
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_TRUE(panel->shouldShowHelp());
    // Starts empty, and must still be so after both calls: success leaves the caller's error
    // untouched.
    std::optional<vdz::host::PanelError> error;
    EXPECT_TRUE(panel->saveValuesAndReturnError(&error));
    EXPECT_TRUE(panel->restoreValuesAndReturnError(&error));
    EXPECT_FALSE(error);
}

TEST(BasePanel, TitleIsLookedUpOnce) {
    auto bundle = testBundle();
    Host host(nullptr);
    auto panel = std::make_shared<vdzp::BasicPdeInterface>();
    panel->initWithCallback_andBundle(host.callback, bundle);
    // The first call looks the title up and fixes it for the life of this panel.
    EXPECT_EQ(panel->panelName(), "Default Title");
    // A second lookup would now find the German text.
    bundle->setPreferredLanguages({"de"});
    EXPECT_EQ(panel->panelName(), "Default Title");
    // A new panel over the same bundle gets the German title, which proves that the language
    // change took effect and that the first panel kept its own copy.
    auto fresh = std::make_shared<vdzp::BasicPdeInterface>();
    fresh->initWithCallback_andBundle(host.callback, bundle);
    EXPECT_EQ(fresh->panelName(), "Standardtitel");
}

TEST(VuruzoDozPanel, TitleFromTheFirstFaxSettingsGroup) {
    auto bundle = testBundle();
    TempDir dir;
    auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith("*OpenGroup: Other/Other Text\n*CloseGroup: Other\n"
                                                              "*OpenGroup: Second/Second Text\n*CloseGroup: Second\n"));
    ASSERT_TRUE(ppd);
    ASSERT_EQ(ppd->num_groups, 2);
    Host host(ppd.get());
    auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
    panel->initWithCallback_andBundle(host.callback, bundle);
    // No group has the expected name yet, so there is no title. That answer is not kept: the same
    // panel finds the title below once the groups are renamed.
    EXPECT_EQ(panel->panelName(), std::nullopt);

    // libcups merges groups of one name when it reads a file, so two groups named alike are
    // made by renaming them in memory.
    std::strcpy(ppd->groups[0].name, "ZVFaxSettings");
    // The name is a fixed array inside the libcups structure, and the 13 letters with their end
    // mark fit its 41 characters.
    std::strcpy(ppd->groups[1].name, "ZVFaxSettings");
    // With two groups that match, the first in the file's order gives the title. Renaming changed
    // only the name, so the text is still the one that was read from the file.
    EXPECT_EQ(panel->panelName(), "Other Text");
}

TEST(VuruzoDozPanel, KeywordsAndSummaryFromTheInformationList) {
    auto bundle = testBundle();
    auto ppd = vdz::test::openPPD(fixture("ppd/features.ppd"));
    ASSERT_TRUE(ppd);
    Host host(ppd.get());
    auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
    panel->initWithCallback_andBundle(host.callback, bundle);
    // The option names come in the order of the bundle's information list, which the comparison of
    // vectors checks too.
    EXPECT_EQ(panel->supportedPPDOptionKeys(), (std::vector<std::string>{"ZVFaxImageQuality", "ZVFaxCoverPageMode"}));
    // The cover page option has no valid default, so nothing is marked and it adds nothing.
    EXPECT_EQ(panel->summaryInfo(), (std::map<std::string, std::string>{{"Image Quality", "Fine"}}));
}

// With a bundle that lists no keywords, this panel answers with an empty list and an empty
// summary. The base panel, in contrast, gives no value at all, so callers can tell the two apart.
TEST(VuruzoDozPanel, NoKeywordsInTheInformationList) {
    TempDir dir;
    dir.write("Bare.plugin/Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.example.bare</string></dict></plist>");
    auto bundle = vdz::bundle::Bundle::open(dir.path() / "Bare.plugin");
    ASSERT_TRUE(bundle);
    auto ppd = vdz::test::openPPD(fixture("ppd/features.ppd"));
    Host host(ppd.get());
    auto panel = std::make_shared<vdzp::VuruzoDozPdeInterface>();
    panel->initWithCallback_andBundle(host.callback, bundle);
    EXPECT_EQ(panel->supportedPPDOptionKeys(), std::vector<std::string>{});
    EXPECT_EQ(panel->summaryInfo(), (std::map<std::string, std::string>{}));
}
