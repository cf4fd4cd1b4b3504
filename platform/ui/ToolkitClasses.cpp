// The toolkit's own classes in the registry, with the keys that bindings, layouts and the
// property path reach. Their setters announce their changes themselves.
#include "platform/ui/Alert.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/ClassNames.h"
#include "platform/ui/ClassRegistry.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/Panel.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SearchField.h"
#include "platform/ui/SecureTextField.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

namespace {

constexpr Notification kSelf = Notification::BySetter;

Value frameValue(const Rect &r) { return Value(Value::List{Value(r.x), Value(r.y), Value(r.width), Value(r.height)}); }

Rect rectOf(const Value &v) {
    const auto &l = v.listValue();
    Rect r;
    if (l.size() == 4) r = Rect{l[0].doubleValue(), l[1].doubleValue(), l[2].doubleValue(), l[3].doubleValue()};
    return r;
}

Value indexes(const std::vector<size_t> &rows) {
    Value::List out;
    for (size_t r : rows) out.emplace_back(static_cast<int64_t>(r));
    return Value(std::move(out));
}

std::vector<size_t> indexesOf(const Value &v) {
    std::vector<size_t> out;
    for (const auto &e : v.listValue())
        if (e.integerValue() >= 0) out.push_back(static_cast<size_t>(e.integerValue()));
    return out;
}

// A layout's sort descriptors: a list of {"key", "ascending", "caseInsensitive"}.
std::string setSortDescriptors(ArrayController &list, const Value &v) {
    if (!v.isList()) return "is not a list";
    std::vector<SortDescriptor> sort;
    for (const auto &e : v.listValue()) {
        auto d = e.objectAs<Dictionary>();
        if (!d || !d->containsKey("key")) return "holds a sort descriptor without \"key\"";
        SortDescriptor s;
        for (const auto &[key, value] : d->values()) {
            bool text = key == "key";
            if (!text && key != "ascending" && key != "caseInsensitive")
                return "holds a sort descriptor with the unknown attribute \"" + key + "\"";
            if (text ? !value.isText() : !value.isBool())
                return "holds a sort descriptor whose \"" + key + "\" is not " + (text ? "a text" : "true or false");
            if (text) s.key = value.stringValue();
            else if (key == "ascending") s.ascending = value.boolValue();
            else s.caseInsensitive = value.boolValue();
        }
        sort.push_back(s);
    }
    list.setSortDescriptors(sort);
    return {};
}

template <class T>
Value objects(const std::vector<std::shared_ptr<T>> &list) {
    Value::List out;
    for (const auto &o : list) out.emplace_back(std::shared_ptr<Object>(o));
    return Value(std::move(out));
}

}  // namespace

void registerToolkitClasses(ClassRegistry &r) {
    r.define<Object>(kObjectClassName);

    r.define<View>(kViewClassName)
        .property(
            "frame", [](const View &v) { return frameValue(v.frame()); },
            [](View &v, const Value &x) { v.setFrame(rectOf(x)); }, kSelf)
        .property("tag", &View::tag, &View::setTag, kSelf)
        .property("identifier", &View::identifier, &View::setIdentifier, kSelf)
        .property("hidden", &View::isHidden, &View::setHidden, kSelf)
        .property("enabled", &View::isEnabled, &View::setEnabled, kSelf)
        .property("subviews", [](const View &v) { return objects(v.subviews()); })
        .layoutFrame("frame", &View::setFrame)
        .layoutInteger("tag", &View::setTag)
        .layoutTruth("hidden", &View::setHidden)
        .layoutTruth("enabled", &View::setEnabled)
        .layoutChildren<View>("subviews", "a view", "", &View::addSubview);
    r.define<Box, View>(kBoxClassName).property("title", &Box::title, &Box::setTitle, kSelf).layoutText("title", &Box::setTitle);
    r.define<ScrollView, View>(kScrollViewClassName)
        .property("documentView", [](const ScrollView &v) { return Value(std::shared_ptr<Object>(v.documentView())); })
        .layoutChild<View>("documentView", "a view", &ScrollView::setDocumentView);
    r.define<Control, View>(kControlClassName)
        .property("action", &Control::action, &Control::setAction, kSelf)
        .layoutTarget("target", &Control::setTargetInstance)
        .layoutAction("action", &Control::setAction);
    r.define<Button, Control>(kButtonClassName)
        .property("title", &Button::title, &Button::setTitle, kSelf)
        .property("state", &Button::state, &Button::setState, kSelf)
        .layoutText("title", &Button::setTitle)
        .layoutChoice<ButtonType>("type", "button type",
                                  {{"push", ButtonType::MomentaryPushIn}, {"checkbox", ButtonType::Switch}, {"radio", ButtonType::Radio}},
                                  &Button::setButtonType)
        .layoutAny("state", [](Button &b, const Value &v) -> std::string {
            if (v.isBool()) b.setState(v.boolValue() ? OnState : OffState);
            else if (v.isInteger()) b.setState(v.integerValue());
            else return "is not an integer";
            return {};
        });
    r.define<PopUpButton, Control>(kPopUpButtonClassName)
        .property("selectedIndex", &PopUpButton::indexOfSelectedItem, &PopUpButton::selectItemAtIndex, kSelf)
        .property("indexOfSelectedItem", &PopUpButton::indexOfSelectedItem)
        .property("titleOfSelectedItem", &PopUpButton::titleOfSelectedItem)
        .property("itemTitles", [](const PopUpButton &p) {
            Value::List out;
            for (const auto &t : p.itemTitles()) out.emplace_back(t);
            return Value(std::move(out));
        })
        .property("selectedItem", [](const PopUpButton &p) { return Value(std::shared_ptr<Object>(p.selectedItem())); })
        .layoutChildren<MenuItem>("items", "a menu item", kMenuItemClassName, &PopUpButton::addItem, "title")
        .layoutInteger("selectedIndex", &PopUpButton::selectItemAtIndex, LayoutStage::AfterChildren);
    r.define<MenuItem>(kMenuItemClassName)
        .property("title", &MenuItem::title, &MenuItem::setTitle, kSelf)
        .property("representedObject", &MenuItem::representedObject, &MenuItem::setRepresentedObject, kSelf)
        .property("tag", &MenuItem::tag, &MenuItem::setTag, kSelf)
        .property("enabled", &MenuItem::isEnabled, &MenuItem::setEnabled, kSelf)
        .layoutText("title", &MenuItem::setTitle)
        .required()
        .layoutInteger("tag", &MenuItem::setTag)
        .layoutAny("represented", &MenuItem::setRepresentedObject)
        .layoutTruth("enabled", &MenuItem::setEnabled);
    r.define<TextField, Control>(kTextFieldClassName)
        .property("stringValue", &TextField::stringValue, &TextField::setStringValue, kSelf)
        .property("editable", &TextField::isEditable, &TextField::setEditable, kSelf)
        .property("bezeled", &TextField::isBezeled, &TextField::setBezeled, kSelf)
        .property("placeholderString", &TextField::placeholderString, &TextField::setPlaceholderString, kSelf)
        .layoutText("text", &TextField::setStringValue)
        .layoutTruth("editable", &TextField::setEditable)
        .layoutTruth("bezeled", &TextField::setBezeled)
        .layoutText("placeholder", &TextField::setPlaceholderString)
        .layoutText("formatter", [](TextField &field, const std::string &name) -> std::string {
            auto formatter = ClassRegistry::shared().makeFormatter(name);
            if (!formatter) return "is an unknown formatter class \"" + name + "\"";
            field.setFormatter(formatter);
            return {};
        });
    r.define<SecureTextField, TextField>(kSecureTextFieldClassName);
    r.define<SearchField, TextField>(kSearchFieldClassName);
    r.define<TableColumn>(kTableColumnClassName)
        .property("identifier", &TableColumn::identifier, &TableColumn::setIdentifier, kSelf)
        .property("title", &TableColumn::title, &TableColumn::setTitle, kSelf)
        .property("width", &TableColumn::width, &TableColumn::setWidth, kSelf)
        .property("key", &TableColumn::key, &TableColumn::setKey, kSelf)
        .property("hidden", &TableColumn::isHidden, &TableColumn::setHidden, kSelf)
        .layoutText("identifier", &TableColumn::setIdentifier)
        .layoutText("title", &TableColumn::setTitle)
        .layoutText("key", &TableColumn::setKey)
        .layoutNumber("width", &TableColumn::setWidth)
        .layoutTruth("hidden", &TableColumn::setHidden);
    r.define<TableView, Control>(kTableViewClassName)
        .property("numberOfRows", &TableView::numberOfRows)
        .property("selectedRow", &TableView::selectedRow)
        .property("clickedRow", &TableView::clickedRow)
        .property("selectedRowIndexes", [](const TableView &t) { return indexes(t.selectedRowIndexes()); })
        .property("doubleAction", &TableView::doubleAction, &TableView::setDoubleAction, kSelf)
        .property("allowsMultipleSelection", &TableView::allowsMultipleSelection, &TableView::setAllowsMultipleSelection,
                  kSelf)
        .property("allowsEmptySelection", &TableView::allowsEmptySelection, &TableView::setAllowsEmptySelection, kSelf)
        .layoutAction("doubleAction", &TableView::setDoubleAction)
        .layoutTruth("allowsMultipleSelection", &TableView::setAllowsMultipleSelection)
        .layoutTruth("allowsEmptySelection", &TableView::setAllowsEmptySelection)
        .layoutChildren<TableColumn>("columns", "a table column", kTableColumnClassName, &TableView::addTableColumn);
    r.define<TabViewItem>(kTabViewItemClassName)
        .property("label", &TabViewItem::label, &TabViewItem::setLabel, kSelf)
        .property("identifier", &TabViewItem::identifier, &TabViewItem::setIdentifier, kSelf)
        .property("view", [](const TabViewItem &i) { return Value(std::shared_ptr<Object>(i.view())); })
        .layoutText("identifier", &TabViewItem::setIdentifier)
        .layoutText("label", &TabViewItem::setLabel)
        .layoutChild<View>("view", "a view", &TabViewItem::setView);
    r.define<TabView, View>(kTabViewClassName)
        .property("selectedIndex", &TabView::indexOfSelectedTabViewItem, &TabView::selectTabViewItemAtIndex, kSelf)
        .property("numberOfTabViewItems", &TabView::numberOfTabViewItems)
        .layoutChildren<TabViewItem>("tabs", "a tab view item", kTabViewItemClassName, &TabView::addTabViewItem)
        .layoutReference<TabViewDelegate>("delegate", "a tab view delegate", &TabView::setDelegate)
        .layoutInteger("selectedIndex", &TabView::selectTabViewItemAtIndex, LayoutStage::AfterChildren);
    r.define<DatePicker, Control>(kDatePickerClassName)
        .property("dateValue", &DatePicker::dateValue, &DatePicker::setDateValue, kSelf)
        .layoutChoice<DatePickerElements>("elements", "date picker elements",
                                          {{"hourMinute", DatePickerElements::HourMinute},
                                           {"yearMonthDay", DatePickerElements::YearMonthDay},
                                           {"yearMonthDayHourMinute", DatePickerElements::YearMonthDayHourMinute}},
                                          &DatePicker::setDatePickerElements);
    r.define<Window>(kWindowClassName)
        .property("title", &Window::title, &Window::setTitle, kSelf)
        .property("identifier", &Window::identifier, &Window::setIdentifier, kSelf)
        .property("visible", &Window::isVisible)
        .property(
            "frame", [](const Window &w) { return frameValue(w.frame()); },
            [](Window &w, const Value &x) { w.setFrame(rectOf(x)); }, kSelf)
        .property("contentView", [](const Window &w) { return Value(std::shared_ptr<Object>(w.contentView())); })
        .layoutText("title", &Window::setTitle)
        .layoutFrame("frame", &Window::setFrame)
        .layoutChild<View>("content", "a view", &Window::setContentView)
        .layoutTruth(
            "visible", [](Window &w, bool shown) { if (shown) w.makeKeyAndOrderFront(); }, LayoutStage::AfterAwake);
    r.define<Panel, Window>(kPanelClassName);
    r.define<Alert>(kAlertClassName)
        .property("messageText", &Alert::messageText, &Alert::setMessageText, kSelf)
        .property("informativeText", &Alert::informativeText, &Alert::setInformativeText, kSelf);
    r.define<OpenPanel>(kOpenPanelClassName)
        .property("canChooseFiles", &OpenPanel::canChooseFiles, &OpenPanel::setCanChooseFiles, kSelf)
        .property("canChooseDirectories", &OpenPanel::canChooseDirectories, &OpenPanel::setCanChooseDirectories, kSelf)
        .property("allowsMultipleSelection", &OpenPanel::allowsMultipleSelection, &OpenPanel::setAllowsMultipleSelection,
                  kSelf)
        .property("directoryURL", &OpenPanel::directoryURL, &OpenPanel::setDirectoryURL, kSelf);
    r.define<ArrayController>(kArrayControllerClassName)
        .property(
            "content", [](const ArrayController &a) { return a.contentValue(); },
            [](ArrayController &a, const Value &v) { a.setContent(v.listValue()); }, kSelf)
        .property("arrangedObjects", [](const ArrayController &a) { return a.arrangedObjectsValue(); })
        .property(
            "selectionIndexes", [](const ArrayController &a) { return indexes(a.selectionIndexes()); },
            [](ArrayController &a, const Value &v) { a.setSelectionIndexes(indexesOf(v)); }, kSelf)
        .property(
            "selectionIndex", [](const ArrayController &a) { return Value(a.selectionIndex()); },
            [](ArrayController &a, const Value &v) { a.setSelectionIndex(v.isNull() ? -1 : v.integerValue()); }, kSelf)
        .property(
            "selectedObjects", [](const ArrayController &a) { return Value(a.selectedObjects()); },
            [](ArrayController &a, const Value &v) { a.setSelectedObjects(v.listValue()); }, kSelf)
        .property("canRemove", &ArrayController::canRemove)
        .property("count", [](const ArrayController &a) { return Value(static_cast<int64_t>(a.count())); })
        .action("remove:", &ArrayController::remove)
        .layoutAny("sortDescriptors", setSortDescriptors)
        .layoutTruth("selectsInsertedObjects", &ArrayController::setSelectsInsertedObjects)
        .layoutTruth("avoidsEmptySelection", &ArrayController::setAvoidsEmptySelection)
        .layoutTruth("preservesSelection", &ArrayController::setPreservesSelection)
        .layoutAny("content", [](ArrayController &list, const Value &v) -> std::string {
            if (!v.isList()) return "is not a list";
            list.setContent(v.listValue());
            return {};
        });
    r.define<Dictionary>(kDictionaryClassName);
}

}  // namespace vdz::ui
