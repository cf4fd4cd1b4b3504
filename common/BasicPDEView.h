#pragma once
// The base of every view of the plug-in: translates the texts of its controls from the
// bundle's strings tables (the printer model's table, then the default table), fills the
// popups that show printer options from the PPD, and keeps the map from PPD keyword to the
// popup that shows that option.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <cups/ppd.h>

#include "platform/bundle/Bundle.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

// Control tag of the Vuruzo Doz panel's view and the PPD keyword its control shows (none for
// texts that are only translated). The table ends with the entry of tag 0.
struct VuruzoDozPPDEntry {
    int64_t tag;
    const char *keyword;
};
extern const VuruzoDozPPDEntry vuruzoDozPPDDict[13];

class BasicPdeView : public vdz::ui::View {
public:
    BasicPdeView();
    ~BasicPdeView() override;

    // Registers the class (under "BasicPdeView") so that layouts and subclasses can name it.
    // The plug-in calls it once, before registering its own views.
    static void registerClass();

    void setEnabled_forPPDKeyword(bool enabled, const std::string &keyword);
    void setValue_forPPDKeyword(const std::string &value, const std::string &keyword);
    std::optional<std::string> ppdKeywordForObject(const std::shared_ptr<vdz::ui::Object> &control) const;

    void localizePPDControl_withKeyword(const std::shared_ptr<vdz::ui::View> &control, const char *keyword);
    void localizePPDPopup_withKeyword(const std::shared_ptr<vdz::ui::PopUpButton> &popup, const char *keyword);
    void localizePPDTextField_withKeyword(const std::shared_ptr<vdz::ui::TextField> &field, const char *keyword);

    void localizeAllControls();
    void localizeWindowTitle(const std::shared_ptr<vdz::ui::View> &view);
    void localizeControl(const std::shared_ptr<vdz::ui::View> &view);
    void localizeGeneralControl(const std::shared_ptr<vdz::ui::View> &view);
    void localizeTabView(const std::shared_ptr<vdz::ui::TabView> &tabView);
    void localizeTableView(const std::shared_ptr<vdz::ui::TableView> &tableView);
    void localizePopup(const std::shared_ptr<vdz::ui::PopUpButton> &popup);
    void localizeButton(const std::shared_ptr<vdz::ui::Button> &button);
    void localizeTextField(const std::shared_ptr<vdz::ui::TextField> &field);
    // The text a field shows while it is empty; localizeControl applies it to every field.
    void localizePlaceholder(const std::shared_ptr<vdz::ui::TextField> &field);

    // Borrowed; absent is allowed.
    void setPPD(ppd_file_t *ppd);
    void setBundle(const std::shared_ptr<vdz::bundle::Bundle> &bundle);

    const std::shared_ptr<vdz::bundle::Bundle> &bundleValue() const { return thisBundle; }
    ppd_file_t *ppdValue() const { return ppd; }
    const std::optional<std::string> &localizedFileNameValue() const { return localizedFileName; }
    // Nothing until the first setPPD.
    const std::optional<std::map<std::string, std::shared_ptr<vdz::ui::View>>> &ppdDictionaryValue() const {
        return ppdDictionary;
    }

protected:
    // What a dialog's view does to prepare its controls: the window's title from the default
    // table only (not the printer model's), then every direct subview translated.
    void localizeDialogControls();
    // The translation of a text as laid out: the model table, then the default table; the
    // text itself when neither has it.
    std::string localizedString(const std::string &text) const;

    std::shared_ptr<vdz::bundle::Bundle> thisBundle;
    ppd_file_t *ppd = nullptr;  // borrowed from the host
    std::optional<std::map<std::string, std::shared_ptr<vdz::ui::View>>> ppdDictionary;
    std::optional<std::string> localizedFileName;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
