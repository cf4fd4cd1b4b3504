// The view localization base: translation from the model table and the default table in the
// exact-class order, PPD popups and text fields, and the keyword map.
#include <gtest/gtest.h>

#include "common/BasicPDEView.h"
#include "platform/ui/Box.h"
#include "platform/ui/LayoutLoader.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/Window.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UITestClasses.h"

namespace vdz::uitest {
namespace {

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::BasicPdeView;
using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::vuruzoDozPPDDict;

class LocalPopUp : public PopUpButton {};

class BasicPdeViewTest : public AllControlsTest {
protected:
    void SetUp() override {
        AllControlsTest::SetUp();
        if (!HasFatalFailure()) view = owner->controller->view;
    }
    std::string text(const std::string &id) {
        auto v = owner->window->viewWithIdentifier(id);
        if (!v) return "(no view " + id + ")";
        if (auto b = std::dynamic_pointer_cast<Button>(v)) return b->title();
        if (auto f = std::dynamic_pointer_cast<TextField>(v)) return f->stringValue();
        if (auto x = std::dynamic_pointer_cast<Box>(v)) return x->title();
        return "(no text)";
    }
    std::shared_ptr<TestPdeView> view;
};

TEST_F(BasicPdeViewTest, StartsWithEveryFieldAbsent) {
    BasicPdeView fresh;
    fresh.initWithFrame({0, 0, 10, 10});
    EXPECT_FALSE(fresh.bundleValue());
    EXPECT_EQ(fresh.ppdValue(), nullptr);
    EXPECT_FALSE(fresh.ppdDictionaryValue());
    EXPECT_FALSE(fresh.localizedFileNameValue());
    EXPECT_EQ(fresh.frame().width, 10);
}

TEST_F(BasicPdeViewTest, TranslatesEveryControlFromTheModelTableThenTheDefaultTable) {
    // The password field shows what its model holds; a key of the tables, to see it stays.
    std::dynamic_pointer_cast<TextField>(owner->window->viewWithIdentifier("passwordField"))->setStringValue("Secret");
    view->setBundle(bundle);
    view->setPPD(ppd.get());
    EXPECT_EQ(view->localizedFileNameValue(), std::optional<std::string>("Localizable3"));
    view->localizeAllControls();

    struct Case {
        const char *id, *shown;
    } cases[] = {
        {"sendButton", "Model Send"},              // the model's table first
        {"addButton", "Add Recipient"},            // missing there: the default table
        {"sameButton", "Model Same"},              // in both: the model's
        {"equalButton", "From The Default Table"}, // the model's entry is the key itself
        {"onlyModelButton", "Model Only"},
        {"untranslatedButton", "Nowhere"},         // in neither: as laid out
        {"nameLabel", "Recipient Name"},           // a label is translated
        {"typedField", "Typed Text"},              // an editable field keeps its text
        {"passwordField", "Secret"},               // a secure field is no text field "exactly"
        {"customButton", "Custom Translated"},     // a subclass of a button: the general way
        {"insideCustom", "Box Label Translated"},  // ... and its subviews are walked
        {"moreButton", "More Options"},
        {"insideButton", "Inside Button"},         // inside a button: not visited
        {"delayedCheckbox", "Send Later"},
        {"coverBox", "Cover Sheet"},
        {"boxLabel", "Box Label Translated"},      // inside a box
        {"pcLabel", "Tab Label Translated"},       // inside a tab
        {"deviceButton", "Model Send"},            // inside the tab that is not selected, too
        {"listLabel", "Recipient List:"},
    };
    for (const auto &c : cases) EXPECT_EQ(text(c.id), c.shown) << c.id;
    EXPECT_EQ(owner->window->title(), "Model Fax Setting");
    auto popup = std::dynamic_pointer_cast<PopUpButton>(owner->window->viewWithIdentifier("qualityPopup"));
    EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"Normal", "Detailed"}));
    auto tabs = std::dynamic_pointer_cast<TabView>(owner->window->viewWithIdentifier("sourceTabs"));
    EXPECT_EQ(tabs->tabViewItemAtIndex(0)->label(), "Computer");
    EXPECT_EQ(tabs->tabViewItemAtIndex(1)->label(), "Printer");
    auto table = std::dynamic_pointer_cast<TableView>(owner->window->viewWithIdentifier("recipientTable"));
    EXPECT_EQ(table->tableColumns()[0]->title(), "Recipient Name");  // inside a scroll view inside a view
    EXPECT_EQ(table->tableColumns()[1]->title(), "Fax No.");
    // Placeholders, whatever the field's kind and whether it is editable; a text in neither
    // table stays as laid out.
    struct Placeholder {
        const char *id, *shown;
    } placeholders[] = {
        {"searchField", "Find"}, {"typedField", "Recipient Name"}, {"passwordField", "Nowhere"}, {"pcSearch", "Fax No."}};
    for (const auto &p : placeholders)
        EXPECT_EQ(std::dynamic_pointer_cast<TextField>(owner->window->viewWithIdentifier(p.id))->placeholderString(), p.shown) << p.id;
    // The other window of the layout is not this view's.
    EXPECT_EQ(owner->controller->nestedPanel->title(), "More");
}

TEST_F(BasicPdeViewTest, WithoutTheModelAttributeEveryLookupGoesToTheDefaultTable) {
    vdz::test::TempDir dir;
    auto plain = vdz::test::openPPDText(dir, vdz::test::ppdWith(""));
    view->setBundle(bundle);
    view->setPPD(plain.get());
    EXPECT_FALSE(view->localizedFileNameValue());
    view->localizeAllControls();
    EXPECT_EQ(text("sendButton"), "Transmit");
    EXPECT_EQ(text("equalButton"), "From The Default Table");
    EXPECT_EQ(text("onlyModelButton"), "Only Model");
    EXPECT_EQ(owner->window->title(), "Fax Settings");
}

// The panel's walk over its control tags.
void prepareLikeThePanel(BasicPdeView &v) {
    for (const auto *e = vuruzoDozPPDDict; e->tag != 0; ++e) {
        auto control = v.viewWithTag(e->tag);
        if (!control) continue;
        if (e->keyword) v.localizePPDControl_withKeyword(control, e->keyword);
        else v.localizeControl(control);
    }
}

std::shared_ptr<BasicPdeView> panelView() {
    auto v = std::make_shared<BasicPdeView>();
    auto add = [&](std::shared_ptr<View> control, int64_t tag) {
        control->setTag(tag);
        v->addSubview(control);
        return control;
    };
    add(TextField::labelWithString("Image Quality:"), 1);
    add(std::make_shared<PopUpButton>(), 2);
    add(TextField::labelWithString("?"), 3);
    add(std::make_shared<PopUpButton>(), 4);
    add(TextField::labelWithString("Sender:"), 5);
    add(std::make_shared<LocalPopUp>(), 8);
    add(std::make_shared<PopUpButton>(), 10);
    return v;
}

TEST_F(BasicPdeViewTest, PPDPopupsShowTheChoicesAndKeepTheirKeywords) {
    EXPECT_EQ(vuruzoDozPPDDict[12].tag, 0);
    auto v = panelView();
    v->setBundle(bundle);
    v->setPPD(ppd.get());
    prepareLikeThePanel(*v);

    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    EXPECT_EQ(quality->itemTitles(), (std::vector<std::string>{"Standard", "Fine", "Super Fine"}));  // not translated
    std::vector<Value> keywords;
    for (const auto &item : quality->itemArray()) keywords.push_back(item->representedObject());
    EXPECT_EQ(keywords, (std::vector<Value>{Value("Standard"), Value("Fine"), Value("SuperFine")}));
    EXPECT_EQ(v->ppdKeywordForObject(quality), std::optional<std::string>("ZVFaxImageQuality"));
    v->setValue_forPPDKeyword("Fine", "ZVFaxImageQuality");
    EXPECT_EQ(quality->indexOfSelectedItem(), 1);
    v->setEnabled_forPPDKeyword(false, "ZVFaxImageQuality");
    EXPECT_FALSE(quality->isEnabled());

    // A label at an option's tag shows the option's name; at a tag without keyword it is
    // translated.
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(v->viewWithTag(1))->stringValue(), "Image Quality");
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(v->viewWithTag(3))->stringValue(), "Transmission Report");
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(v->viewWithTag(5))->stringValue(), "From:");
    auto report = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(4));
    EXPECT_EQ(report->itemTitles(), (std::vector<std::string>{"Off", "Always", "On Error"}));
    auto sender = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(10));
    EXPECT_EQ(v->ppdKeywordForObject(sender), std::optional<std::string>("ZVFaxSenderMode"));
    // A subclass of the popup class is left as it is and not registered.
    EXPECT_EQ(std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(8))->numberOfItems(), 0);
    EXPECT_FALSE(v->ppdKeywordForObject(v->viewWithTag(8)));
    EXPECT_EQ(v->ppdDictionaryValue()->size(), 3u);
}

TEST_F(BasicPdeViewTest, KeywordOperationsFindOnlyRegisteredPopups) {
    auto v = panelView();
    v->setPPD(ppd.get());
    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    v->setEnabled_forPPDKeyword(false, "ZVFaxImageQuality");  // nothing registered yet
    v->setValue_forPPDKeyword("Fine", "ZVFaxImageQuality");
    EXPECT_TRUE(quality->isEnabled());
    EXPECT_FALSE(v->ppdKeywordForObject(quality));
    EXPECT_FALSE(v->ppdKeywordForObject(nullptr));

    v->localizePPDPopup_withKeyword(quality, "ZVFaxImageQuality");
    EXPECT_TRUE(v->ppdKeywordForObject(quality));
    // A later popup for the same keyword replaces the earlier one.
    auto other = std::make_shared<PopUpButton>();
    v->localizePPDPopup_withKeyword(other, "ZVFaxImageQuality");
    EXPECT_FALSE(v->ppdKeywordForObject(quality));
    EXPECT_EQ(v->ppdKeywordForObject(other), std::optional<std::string>("ZVFaxImageQuality"));
    // A second setPPD empties the map until the controls are prepared again.
    v->setPPD(ppd.get());
    EXPECT_FALSE(v->ppdKeywordForObject(other));
    EXPECT_TRUE(v->ppdDictionaryValue()->empty());
}

TEST_F(BasicPdeViewTest, WithoutAPPDThePPDOperationsChangeNothing) {
    auto v = panelView();
    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    quality->addItemWithTitle("As laid out");
    v->setPPD(nullptr);
    v->localizePPDPopup_withKeyword(quality, "ZVFaxImageQuality");
    auto label = std::dynamic_pointer_cast<TextField>(v->viewWithTag(1));
    v->localizePPDTextField_withKeyword(label, "ZVFaxImageQuality");
    EXPECT_EQ(quality->itemTitles(), (std::vector<std::string>{"As laid out"}));
    EXPECT_EQ(label->stringValue(), "Image Quality:");
    EXPECT_FALSE(v->ppdKeywordForObject(quality));
}

TEST_F(BasicPdeViewTest, AnOptionThePPDLacksEmptiesItsPopupAndKeepsItsLabel) {
    auto v = panelView();
    v->setPPD(ppd.get());
    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    quality->addItemWithTitle("As laid out");
    v->localizePPDPopup_withKeyword(quality, "ZVNoSuchOption");
    EXPECT_EQ(quality->numberOfItems(), 0);
    EXPECT_EQ(v->ppdKeywordForObject(quality), std::optional<std::string>("ZVNoSuchOption"));
    auto label = std::dynamic_pointer_cast<TextField>(v->viewWithTag(1));
    v->localizePPDTextField_withKeyword(label, "ZVNoSuchOption");
    EXPECT_EQ(label->stringValue(), "Image Quality:");
}

TEST_F(BasicPdeViewTest, ChoiceTextsInTheOlderPPDEncodingAreShownReadably) {
    vdz::test::TempDir dir;
    auto latin = vdz::test::openPPDText(dir, vdz::test::ppdWith("*OpenUI *ZVFaxImageQuality/Qualit\xE9: PickOne\n"
                                                                  "*DefaultZVFaxImageQuality: Fine\n"
                                                                  "*ZVFaxImageQuality Fine/Tr\xE8s fine: \"\"\n"
                                                                  "*ZVFaxImageQuality Std/Normal: \"\"\n"
                                                                  "*CloseUI: *ZVFaxImageQuality\n"));
    auto v = panelView();
    v->setPPD(latin.get());
    prepareLikeThePanel(*v);
    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    EXPECT_EQ(quality->itemTitles(), (std::vector<std::string>{"Tr\xC3\xA8s fine", "Normal"}));
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(v->viewWithTag(1))->stringValue(), "Qualit\xC3\xA9");
}

// A host that hands over texts it has not made UTF-8: such a text is no text, in the popups as
// for the panel's title and its summary. The choice stays selectable by its keyword under an
// empty title; the label keeps its text as laid out.
TEST_F(BasicPdeViewTest, TextsThatAreNotUTF8AreNoTextsHereEither) {
    vdz::test::TempDir dir;
    std::string text = vdz::test::ppdWith("*OpenUI *ZVFaxImageQuality/Qualit\xE9: PickOne\n"
                                          "*DefaultZVFaxImageQuality: Fine\n"
                                          "*ZVFaxImageQuality Fine/Tr\xE8s fine: \"\"\n"
                                          "*ZVFaxImageQuality Std/Normal: \"\"\n"
                                          "*CloseUI: *ZVFaxImageQuality\n");
    text.replace(text.find("*LanguageEncoding: ISOLatin1"), 28, "*LanguageEncoding: UTF-8");
    auto raw = vdz::test::openPPDText(dir, text);
    auto v = panelView();
    v->setPPD(raw.get());
    prepareLikeThePanel(*v);
    auto quality = std::dynamic_pointer_cast<PopUpButton>(v->viewWithTag(2));
    EXPECT_EQ(quality->itemTitles(), (std::vector<std::string>{"", "Normal"}));
    EXPECT_EQ(quality->itemAtIndex(0)->representedObject().stringValue(), "Fine");
    EXPECT_EQ(std::dynamic_pointer_cast<TextField>(v->viewWithTag(1))->stringValue(), "Image Quality:");
}

}  // namespace
}  // namespace vdz::uitest
