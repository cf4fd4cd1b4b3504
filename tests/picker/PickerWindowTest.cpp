// The fax dialog, the picker and its property panels on screen (offscreen Qt): every text of
// a label, check box and button is drawn whole at the desktop's own font size, in English and
// German, at scale 1 and 2.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <cstdlib>
#include <unistd.h>

#include "frontends/qt/QtFrontEnd.h"
#include "tests/picker/PickerFixture.h"
#include "platform/ui/TableColumn.h"
#include "tests/qt/QtTestApp.h"

namespace vdz::pickertest {
namespace {

class PickerWindows : public Picker {
protected:
    void SetUp() override {
        vdz::test::qtApp();
        Picker::SetUp();
        book("office", {{person("Smith", "100", "ACME", "first floor"), person("Jones", "300")}, {group("Team", {1, 2})}});
        frontEnd = std::make_unique<vdz::qt::QtFrontEnd>();
    }
    void TearDown() override {
        frontEnd.reset();
        Picker::TearDown();
    }
    // Each text that does not fit its widget, or was set smaller than the desktop's size, or
    // was broken over two lines, as "id: why".
    std::vector<std::string> cutTexts(const vdz::ui::Window &window) const {
        std::vector<std::string> out;
        QDialog *dialog = frontEnd->dialogFor(window);
        EXPECT_NE(dialog, nullptr) << window.title();
        if (!dialog) return out;
        auto check = [&](QWidget *w, const QString &text, int needed) {
            if (text.isEmpty() || w->isHidden()) return;
            const std::string id = w->objectName().toStdString() + " \"" + text.toStdString() + "\"";
            if (w->font().pointSizeF() != QApplication::font(w).pointSizeF())
                out.push_back(id + ": set at " + std::to_string(w->font().pointSizeF()) + " pt");
            if (text.contains('\n')) out.push_back(id + ": broken over two lines");
            if (needed > w->width())
                out.push_back(id + ": needs " + std::to_string(needed) + " px, has " + std::to_string(w->width()));
        };
        for (QLabel *l : dialog->findChildren<QLabel *>())
            if (!l->wordWrap()) check(l, l->text(), l->sizeHint().width());
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>()) {
            if (qobject_cast<QCheckBox *>(b) || qobject_cast<QRadioButton *>(b)) {
                check(b, b->text(), b->sizeHint().width());
            } else if (qobject_cast<QPushButton *>(b)) {
                // A push button's hint has a least width of its style's; what counts is its title with the bevel.
                const int bevel = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
                QString title = b->text();
                title.remove('&');
                check(b, b->text(), b->fontMetrics().horizontalAdvance(title) + bevel);
            }
        }
        return out;
    }
    std::unique_ptr<vdz::qt::QtFrontEnd> frontEnd;
};

TEST_F(PickerWindows, EveryTextIsDrawnWholeAtTheDesktopsSizeInEnglishAndGerman) {
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        load(language);
        auto whole = [&](const vdz::ui::Window &w) { EXPECT_EQ(cutTexts(w), std::vector<std::string>{}) << w.title(); };
        checks["fax"] = [&] { whole(*controller->faxSettingPanel); };
        checks["picker"] = [&] { whole(*picker()->addressBookSettingPanel); };
        checks["group"] = [&] { whole(*picker()->groupPropertyPanel); };
        checks["person"] = [&] { whole(*picker()->userPropertyPanel); };
        runSteps(R"([{"probe": "fax"}, {"click": "lookUpAddressBookButton"}, {"probe": "picker"},
                     {"rows": "pcAddressTableView", "indexes": [0]}, {"click": "pcPropertyButton"}, {"probe": "group"},
                     {"click": "closeGroupPropertyButton"}, {"rows": "pcAddressTableView", "indexes": [1]},
                     {"click": "pcPropertyButton"}, {"probe": "person"}, {"click": "closeUserPropertyButton"},
                     {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    }
}

// A group's row shows "Group" in the user's language, on screen as in the transcript, while
// the row keeps the library's text for the library and the search.
TEST_F(PickerWindows, AGroupRowSaysGroupInTheUsersLanguageAndKeepsTheLibrarysText) {
    struct Case {
        const char *language, *shown;
    } cases[] = {{"en", "Group"}, {"de", "Gruppe"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        load(c.language);
        checks["picker"] = [&] {
            auto table = std::dynamic_pointer_cast<vdz::ui::TableView>(pickerView("pcAddressTableView"));
            ASSERT_TRUE(table);
            EXPECT_EQ(shown("pcAddressTableView").at(0), (std::pair<std::string, std::string>{"Team", c.shown}));
            EXPECT_EQ(table->tableColumns().at(1)->valueAtRow(1).stringValue(), "100");
            auto *view = frontEnd->dialogFor(*picker()->addressBookSettingPanel)->findChild<QTableView *>("pcAddressTableView");
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->model()->index(0, 1).data().toString().toStdString(), c.shown);
            ASSERT_FALSE(picker()->originalPCAddressList.listValue().empty());
            for (const auto &row : picker()->originalPCAddressList.listValue())
                if (row.objectValue()->valueForKey("name").stringValue() == "Team") {
                    EXPECT_EQ(row.objectValue()->valueForKey("phoneNumber").stringValue(), "Group");
                }
        };
        runSteps(R"([{"click": "lookUpAddressBookButton"}, {"probe": "picker"}, {"click": "saveAddressButton"}, {"click": "stopButton"}])");
    }
}

// The scale is the application's from its start, so the check above runs again in a process
// of its own at scale 2.
TEST(PickerWindowsAtScaleTwo, EveryTextIsDrawnWhole) {
    if (getenv("QT_SCALE_FACTOR")) GTEST_SKIP() << "this process is the one at scale 2";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    auto result = vdz::test::run({self, "--gtest_filter=PickerWindows.EveryTextIsDrawnWholeAtTheDesktopsSizeInEnglishAndGerman"},
                                 {{"QT_SCALE_FACTOR", "2"}, {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test."), std::string::npos) << result.out;
}

}  // namespace
}  // namespace vdz::pickertest
