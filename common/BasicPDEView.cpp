#include "common/BasicPDEView.h"

#include "common/NSBundleKAVLENLocalization.h"
#include "common/UtilityFunctions.h"
#include "platform/text/TextEncoding.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/Window.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using namespace vdz::ui;

const VuruzoDozPPDEntry vuruzoDozPPDDict[13] = {
    {1, "ZVFaxImageQuality"},
    {2, "ZVFaxImageQuality"},
    {3, "ZVFaxTransmissionReport"},
    {4, "ZVFaxTransmissionReport"},
    {5, nullptr},
    {6, nullptr},
    {7, "ZVFaxCoverPageMode"},
    {8, "ZVFaxCoverPageMode"},
    {9, "ZVFaxSenderMode"},
    {10, "ZVFaxSenderMode"},
    {11, nullptr},
    {12, nullptr},
    {0, nullptr},
};

namespace {

// The host hands over a PPD whose texts are UTF-8, converted from the encoding the PPD
// declares. A text that is still not UTF-8 is no text here, as it is for the panel's title
// and its summary: nothing is guessed at in one place that another place leaves out.
std::optional<std::string> ppdText(const char *bytes) {
    if (!bytes || !vdz::text::isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

}  // namespace

BasicPdeView::BasicPdeView() = default;
BasicPdeView::~BasicPdeView() = default;

void BasicPdeView::registerClass() { ClassRegistry::shared().define<BasicPdeView, View>("BasicPdeView"); }

std::string BasicPdeView::localizedString(const std::string &text) const {
    if (!thisBundle) return text;
    return kavlenLocalizedStringForKey_value_table(*thisBundle, text, std::nullopt, localizedFileName);
}

void BasicPdeView::setEnabled_forPPDKeyword(bool enabled, const std::string &keyword) {
    if (!ppdDictionary) return;
    auto it = ppdDictionary->find(keyword);
    if (it == ppdDictionary->end() || !it->second) return;
    it->second->setEnabled(enabled);
}

void BasicPdeView::setValue_forPPDKeyword(const std::string &value, const std::string &keyword) {
    if (!ppdDictionary) return;
    auto it = ppdDictionary->find(keyword);
    if (it == ppdDictionary->end() || !it->second) return;
    if (auto popup = std::dynamic_pointer_cast<PopUpButton>(it->second)) popup->selectItemWithTitle(value);
    else if (it->second->respondsToSelector("setTitle:")) it->second->setValue_forKey(Value(value), "title");
}

std::optional<std::string> BasicPdeView::ppdKeywordForObject(const std::shared_ptr<Object> &control) const {
    if (!ppdDictionary || !control) return std::nullopt;
    for (const auto &[keyword, view] : *ppdDictionary)
        if (view.get() == control.get()) return keyword;
    return std::nullopt;
}

void BasicPdeView::localizePPDControl_withKeyword(const std::shared_ptr<View> &control, const char *keyword) {
    if (!control) return;
    std::string cls = control->className();
    if (cls == kPopUpButtonClassName) localizePPDPopup_withKeyword(std::static_pointer_cast<PopUpButton>(control), keyword);
    else if (cls == kTextFieldClassName) localizePPDTextField_withKeyword(std::static_pointer_cast<TextField>(control), keyword);
}

void BasicPdeView::localizePPDPopup_withKeyword(const std::shared_ptr<PopUpButton> &popup, const char *keyword) {
    if (!ppd || !popup || !keyword) return;
    if (!ppdDictionary) ppdDictionary.emplace();
    (*ppdDictionary)[keyword] = popup;
    ppd_option_t *option = ppdFindOption(ppd, keyword);
    popup->removeAllItems();
    if (!option) return;
    for (int i = 0; i < option->num_choices; ++i) {
        const ppd_choice_t &choice = option->choices[i];
        // The choice stays selectable by its keyword even without a title to show.
        std::string title = ppdText(choice.text).value_or("");
        popup->addItemWithTitle(title);
        if (auto item = popup->itemWithTitle(title)) item->setRepresentedObject(Value(std::string(choice.choice)));
    }
}

void BasicPdeView::localizePPDTextField_withKeyword(const std::shared_ptr<TextField> &field, const char *keyword) {
    if (!ppd || !field || !keyword) return;
    ppd_option_t *option = ppdFindOption(ppd, keyword);
    // Without such an option, or without a text of it, the field keeps its text as laid out.
    if (!option) return;
    if (auto text = ppdText(option->text)) field->setStringValue(*text);
}

void BasicPdeView::localizeAllControls() {
    localizeWindowTitle(std::static_pointer_cast<View>(shared_from_this()));
    auto subviews = this->subviews();
    for (const auto &v : subviews) localizeControl(v);
}

void BasicPdeView::localizeWindowTitle(const std::shared_ptr<View> &view) {
    if (!view) return;
    if (auto window = view->window()) window->setTitle(localizedString(window->title()));
}

void BasicPdeView::localizeControl(const std::shared_ptr<View> &view) {
    if (!view) return;
    // A placeholder is a text of the layout like a title, and a field of any kind or state may
    // show one (a search field is no text field "exactly", an editable field keeps its text):
    // every field the walk reaches has it translated, whichever way its kind goes below.
    if (auto field = std::dynamic_pointer_cast<TextField>(view)) localizePlaceholder(field);
    // The kind is the exact class: a subclass of these counts as none of them.
    std::string cls = view->className();
    if (cls == kPopUpButtonClassName) {
        localizePopup(std::static_pointer_cast<PopUpButton>(view));
    } else if (cls == kTextFieldClassName) {
        auto field = std::static_pointer_cast<TextField>(view);
        if (!field->isEditable()) localizeTextField(field);
    } else if (cls == kButtonClassName) {
        localizeButton(std::static_pointer_cast<Button>(view));
    } else if (cls == kTableViewClassName) {
        localizeTableView(std::static_pointer_cast<TableView>(view));
    } else if (cls == kTabViewClassName) {
        localizeTabView(std::static_pointer_cast<TabView>(view));
    } else {
        localizeGeneralControl(view);
        auto subviews = view->subviews();
        for (const auto &v : subviews) localizeControl(v);
    }
}

void BasicPdeView::localizeGeneralControl(const std::shared_ptr<View> &view) {
    if (!view || !view->respondsToSelector("setTitle:")) return;
    view->setValue_forKey(Value(localizedString(view->valueForKey("title").stringValue())), "title");
}

void BasicPdeView::localizeTabView(const std::shared_ptr<TabView> &tabView) {
    if (!tabView) return;
    auto items = tabView->tabViewItems();
    for (const auto &item : items) {
        item->setLabel(localizedString(item->label()));
        localizeControl(item->view());
    }
}

void BasicPdeView::localizeTableView(const std::shared_ptr<TableView> &tableView) {
    if (!tableView) return;
    auto columns = tableView->tableColumns();
    for (const auto &column : columns) column->setTitle(localizedString(column->title()));
}

void BasicPdeView::localizePopup(const std::shared_ptr<PopUpButton> &popup) {
    if (!popup) return;
    auto items = popup->itemArray();
    for (const auto &item : items) item->setTitle(localizedString(item->title()));
}

void BasicPdeView::localizeButton(const std::shared_ptr<Button> &button) {
    if (button) button->setTitle(localizedString(button->title()));
}

void BasicPdeView::localizeTextField(const std::shared_ptr<TextField> &field) {
    if (field) field->setStringValue(localizedString(field->stringValue()));
}

void BasicPdeView::localizePlaceholder(const std::shared_ptr<TextField> &field) {
    if (field && !field->placeholderString().empty())
        field->setPlaceholderString(localizedString(field->placeholderString()));
}

void BasicPdeView::setPPD(ppd_file_t *newPPD) {
    ppd = newPPD;
    ppdDictionary.emplace();
    if (!ppd) return;
    if (auto index = CopyPPDAttribute(ppd, "ZVLocalizableFileIndex")) localizedFileName = "Localizable" + *index;
}

void BasicPdeView::setBundle(const std::shared_ptr<vdz::bundle::Bundle> &bundle) { thisBundle = bundle; }

void BasicPdeView::localizeDialogControls() {
    if (auto panel = window(); panel && thisBundle)
        panel->setTitle(thisBundle->localizedStringForKey_value_table(panel->title(), std::nullopt, std::nullopt));
    auto views = subviews();
    for (const auto &view : views) localizeControl(view);
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
