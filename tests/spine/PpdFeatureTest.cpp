// Features read their option, title and current choice from the printer description.
#include <cstring>

#include <gtest/gtest.h>

#include "VuruzoDozPDE/Sources/PPDFeature.h"
#include "common/UtilityFunctions.h"
#include "tests/support/TestSupport.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using vdz::test::fixture;

namespace {

// The false keeps the description's defaults from being marked, so a test starts with no current
// choice and sets its own marks.
vdz::test::PPDPtr unmarked() { return vdz::test::openPPD(fixture("ppd/features.ppd"), false); }

// The option belongs to the opened description and is valid only as long as that is, so callers
// keep the PPDPtr alive beside it.
ppd_option_t *option(ppd_file_t *ppd, const char *keyword) {
    ppd_option_t *o = ppdFindOption(ppd, keyword);
    EXPECT_TRUE(o) << keyword;
    return o;
}

}  // namespace

TEST(PpdFeature, CurrentChoiceIsTheFirstMarkedOne) {
    struct Case {
        std::vector<int> marked;  // indexes of marked choices
        std::optional<std::string> choice;
    } cases[] = {
        {{}, std::nullopt},
        {{1}, "Fine"},
        {{2}, "Photo"},
        {{2, 0}, "Standard"},  // several marked: the first in the description's order
        {{1, 2}, "Fine"},
    };
    for (const auto &c : cases) {
        // Opened anew for every case; marks left by an earlier one would otherwise add up.
        auto ppd = unmarked();
        ppd_option_t *o = option(ppd.get(), "ZVFaxImageQuality");
        // The mark is set directly because ppdMarkOption clears the other choices of a pick-one
        // option, and two of the cases need several marks at once. For {2, 0} Photo is marked
        // before Standard, yet Standard is current, as it comes first in the list.
        for (int i : c.marked) o->choices[i].marked = 1;
        vdzp::PpdFeature feature;
        ASSERT_TRUE(feature.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxImageQuality"));
        EXPECT_EQ(feature.keyword(), "ZVFaxImageQuality");
        EXPECT_EQ(feature.title(), "Image Quality");
        EXPECT_EQ(feature.curChoice(), c.choice);
    }
}

// Starting with an unknown keyword still succeeds and keeps the keyword. Everything read from the
// option is then empty, setDefault changes nothing, and setSummaryInfo adds no entry.
TEST(PpdFeature, AKeywordTheDescriptionLacksGivesNoTitleAndNoChoice) {
    auto ppd = unmarked();
    vdzp::PpdFeature feature;
    ASSERT_TRUE(feature.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxSenderMode"));
    EXPECT_EQ(feature.keyword(), "ZVFaxSenderMode");
    EXPECT_EQ(feature.title(), std::nullopt);
    EXPECT_EQ(feature.curChoice(), std::nullopt);
    EXPECT_EQ(feature.curValue(), std::nullopt);
    feature.setDefault();
    EXPECT_EQ(feature.curChoice(), std::nullopt);
    std::map<std::string, std::string> summary;
    feature.setSummaryInfo(summary);
    EXPECT_TRUE(summary.empty());
}

// The feature keeps a current choice of its own: it starts from the marked one and later moves
// without touching the marks.
TEST(PpdFeature, DefaultsChangeOnlyTheShownChoice) {
    auto ppd = vdz::test::openPPD(fixture("ppd/features.ppd"));
    ppd_option_t *o = option(ppd.get(), "ZVFaxImageQuality");
    vdzp::PpdFeature feature;
    feature.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxImageQuality");
    EXPECT_EQ(feature.curChoice(), "Fine");

    feature.setCurChoice(&o->choices[2]);
    EXPECT_EQ(feature.curChoice(), "Photo");
    EXPECT_EQ(feature.curValue(), "Photo");
    feature.setDefault();
    EXPECT_EQ(feature.curChoice(), "Fine");
    // The marks in the description are the host's and stay as they were.
    EXPECT_EQ(std::string(ppdFindMarkedChoice(ppd.get(), "ZVFaxImageQuality")->choice), "Fine");
    // The mark moves to Standard, but setDefault still returns to Fine: it goes by the default the
    // description names and not by what is marked now.
    ppdMarkOption(ppd.get(), "ZVFaxImageQuality", "Standard");
    feature.setDefault();
    EXPECT_EQ(feature.curChoice(), "Fine");
    EXPECT_EQ(std::string(ppdFindMarkedChoice(ppd.get(), "ZVFaxImageQuality")->choice), "Standard");

    // Null is a permitted argument and clears the current choice.
    feature.setCurChoice(nullptr);
    EXPECT_EQ(feature.curChoice(), std::nullopt);
}

// In the fixture this option's default matches none of its choices. setDefault then keeps the
// choice set before it, Standard at index 1, and does not clear it.
TEST(PpdFeature, ADefaultThatNamesNoChoiceLeavesTheCurrentOne) {
    auto ppd = unmarked();
    ppd_option_t *o = option(ppd.get(), "ZVFaxCoverPageMode");
    vdzp::PpdFeature feature;
    feature.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxCoverPageMode");
    feature.setCurChoice(&o->choices[1]);
    feature.setDefault();
    EXPECT_EQ(feature.curChoice(), "Standard");
}

// The summary is a map with the title as key, so two features with the same title share one entry
// and the second call replaces the value of the first.
TEST(PpdFeature, SummaryOfTwoOptionsWithOneTitleKeepsTheLaterCall) {
    auto ppd = vdz::test::openPPD(fixture("ppd/features.ppd"));
    vdzp::PpdFeature quality, report;
    quality.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxImageQuality");
    report.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxTransmissionReport");  // titled "Image Quality" too
    std::map<std::string, std::string> summary;
    quality.setSummaryInfo(summary);
    report.setSummaryInfo(summary);
    EXPECT_EQ(summary, (std::map<std::string, std::string>{{"Image Quality", "Never"}}));
}

// The longest keyword kept has 254 characters. One of 255 becomes an empty keyword, not a
// shortened one that might match some other option, and the start still reports success. The
// second start on the same feature replaces the keyword of the first.
TEST(PpdFeature, KeywordsThatDoNotFitFindNoOption) {
    auto ppd = unmarked();
    vdzp::PpdFeature feature;
    std::string longKeyword(255, 'K');
    ASSERT_TRUE(feature.initWithPPD_andKeyowrd(ppd.get(), longKeyword));
    EXPECT_EQ(feature.keyword(), "");
    EXPECT_EQ(feature.title(), std::nullopt);
    std::string fits(254, 'K');
    feature.initWithPPD_andKeyowrd(ppd.get(), fits);
    EXPECT_EQ(feature.keyword(), fits);
}

TEST(PpdFeature, TextsThatAreNotUTF8GiveNone) {
    vdz::test::TempDir dir;
    auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith("*OpenUI *ZVFaxImageQuality/Quality: PickOne\n"
                                                              "*DefaultZVFaxImageQuality: Fine\n"
                                                              "*ZVFaxImageQuality Fine/Fine: \"\"\n"
                                                              "*CloseUI: *ZVFaxImageQuality\n"));
    ASSERT_TRUE(ppd);
    ppd_option_t *o = option(ppd.get(), "ZVFaxImageQuality");
    // libcups converts texts to UTF-8 when it reads the file; bytes that slipped through
    // unconverted are put in place here.
    std::strcpy(o->text, "Qu\xe4lity");
    std::strcpy(o->choices[0].text, "F\xffne");
    vdzp::PpdFeature feature;
    // E4 would open a three-byte sequence, but a plain letter follows it, and FF never occurs in
    // UTF-8. The title and the value, which come from the two damaged texts, are therefore
    // missing, while curChoice gives the choice's keyword and is unaffected.
    feature.initWithPPD_andKeyowrd(ppd.get(), "ZVFaxImageQuality");
    EXPECT_EQ(feature.title(), std::nullopt);
    EXPECT_EQ(feature.curValue(), std::nullopt);
    EXPECT_EQ(feature.curChoice(), "Fine");
}

// In the broken value C3 announces a two-byte sequence, but 28 is an opening parenthesis and
// cannot continue it. Bad text, an unknown attribute and a null description all give the same
// answer, none.
TEST(CopyPPDAttribute, TextOrNone) {
    vdz::test::TempDir dir;
    auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith("*ZVLocalizableFileIndex: \"3\"\n"
                                                              "*ZVBroken: \"\xc3\x28\"\n"));
    ASSERT_TRUE(ppd);
    EXPECT_EQ(CopyPPDAttribute(ppd.get(), "ZVLocalizableFileIndex"), "3");
    EXPECT_EQ(CopyPPDAttribute(ppd.get(), "ZVNoSuchAttribute"), std::nullopt);
    EXPECT_EQ(CopyPPDAttribute(ppd.get(), "ZVBroken"), std::nullopt);
    EXPECT_EQ(CopyPPDAttribute(nullptr, "ZVLocalizableFileIndex"), std::nullopt);
}
