#include "platform/ui/LayoutLoader.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "platform/system/System.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Box.h"
#include "platform/ui/Button.h"
#include "platform/ui/DatePicker.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/PopUpButton.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TabView.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

namespace {

using json = nlohmann::json;

thread_local std::string lastLoadError;

struct LoadError {
    std::string message;
};

[[noreturn]] void fail(const std::string &message) { throw LoadError{message}; }

std::string inQuotes(const std::string &s) { return "\"" + s + "\""; }

Value valueOf(const json &j) {
    switch (j.type()) {
    case json::value_t::boolean: return Value(j.get<bool>());
    case json::value_t::number_integer: return Value(j.get<int64_t>());
    case json::value_t::number_unsigned: return Value(static_cast<int64_t>(j.get<uint64_t>()));
    case json::value_t::number_float: return Value(j.get<double>());
    case json::value_t::string: return Value(j.get<std::string>());
    case json::value_t::array: {
        Value::List out;
        for (const auto &e : j) out.push_back(valueOf(e));
        return Value(std::move(out));
    }
    case json::value_t::object: {
        auto d = std::make_shared<Dictionary>();
        for (auto it = j.begin(); it != j.end(); ++it) d->setObject_forKey(valueOf(it.value()), it.key());
        return Value(d);
    }
    default: return Value();
    }
}

class Loader {
public:
    Loader(std::string name, Instance owner) : name_(std::move(name)), owner_(std::move(owner)) {}

    void run(const std::string &text, std::vector<std::shared_ptr<Object>> *topLevelObjects) {
        json root;
        try {
            root = json::parse(text);
        } catch (const json::exception &e) {
            fail(std::string("not valid JSON: ") + e.what());
        }
        if (!root.is_object()) fail("the layout is not a JSON object");
        for (auto it = root.begin(); it != root.end(); ++it)
            if (it.key() != "layout" && it.key() != "objects" && it.key() != "owner") fail("unknown attribute " + inQuotes(it.key()) + " of the layout");
        if (root.contains("objects")) {
            const json &objects = root["objects"];
            if (!objects.is_array()) fail("\"objects\" is not a list");
            for (const auto &spec : objects) topLevel_.push_back(make(spec));
        }
        if (root.contains("owner")) {
            const json &outlets = root["owner"];
            if (!outlets.is_object()) fail("\"owner\" is not an object of outlet names");
            for (auto it = outlets.begin(); it != outlets.end(); ++it) {
                if (!it.value().is_string()) fail("owner outlet " + inQuotes(it.key()) + " does not name an id");
                ownerOutlets_.push_back({it.key(), it.value().get<std::string>()});
            }
        }
        validate();
        connect();
        if (topLevelObjects) *topLevelObjects = topLevel_;
        for (const auto &o : all_) o->awakeFromNib();
        for (const auto &w : show_) w->makeKeyAndOrderFront();
    }

private:
    struct Outlet {
        std::shared_ptr<Object> object;
        std::string name, id;
    };
    struct Target {
        std::shared_ptr<Control> control;
        std::string id, action, doubleAction;
    };
    struct Delegate {
        std::shared_ptr<TabView> tabView;
        std::string id;
    };
    struct Binding {
        std::shared_ptr<Object> object;
        std::string name, path;
        std::shared_ptr<Object> target;
        std::string keyPath;
    };
    struct OwnerOutlet {
        std::string name, id;
    };

    // What an id names, the owner included; an empty instance when nothing.
    Instance instanceFor(const std::string &id) const {
        if (id == "owner") return owner_;
        auto it = ids_.find(id);
        return it == ids_.end() ? Instance() : Instance::of(it->second);
    }
    std::shared_ptr<Object> objectFor(const std::string &id, const std::string &what) const {
        if (id == "owner") {
            if (!owner_) fail(what + " names the owner, and there is none");
            if (!owner_.object()) fail(what + " names the owner, which is not an object of the toolkit");
            return owner_.object();
        }
        auto it = ids_.find(id);
        if (it == ids_.end()) fail(what + " names no object: no id " + inQuotes(id));
        return it->second;
    }

    static const std::string &text(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_string()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not a text");
        return j.get_ref<const std::string &>();
    }
    static bool truth(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_boolean()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not true or false");
        return j.get<bool>();
    }
    static int64_t integer(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_number_integer()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not an integer");
        return j.get<int64_t>();
    }
    static double number(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_number()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not a number");
        return j.get<double>();
    }
    static Rect rect(const json &j, const std::string &cls) {
        if (!j.is_array() || j.size() != 4) fail("attribute \"frame\" of class " + cls + " is not [x, y, width, height]");
        Rect r;
        double *parts[] = {&r.x, &r.y, &r.width, &r.height};
        for (size_t i = 0; i < 4; ++i) *parts[i] = number(j[i], "frame", cls);
        return r;
    }

    std::shared_ptr<Object> make(const json &spec, const char *defaultClass = nullptr) {
        if (!spec.is_object()) fail("an object description is not a JSON object");
        std::string cls;
        if (spec.contains("class")) cls = text(spec["class"], "class", "?");
        else if (defaultClass) cls = defaultClass;
        else fail("an object has no \"class\"");
        const ClassInfo *info = ClassRegistry::shared().classNamed(cls);
        if (!info) fail("unknown class " + inQuotes(cls));
        if (!info->canMakeInstance()) fail("class " + inQuotes(cls) + " cannot be made from a layout");
        std::shared_ptr<Object> object = info->makeInstance();
        all_.push_back(object);
        Attributes a{spec, cls, {"class"}};
        if (const json *id = a.take("id")) {
            const std::string &name = text(*id, "id", cls);
            if (name.empty() || name == "owner") fail("an object of class " + cls + " has the id " + inQuotes(name));
            if (ids_.count(name)) fail("two objects have the id " + inQuotes(name));
            ids_[name] = object;
            if (auto v = std::dynamic_pointer_cast<View>(object)) v->setIdentifier(name);
            if (auto w = std::dynamic_pointer_cast<Window>(object)) w->setIdentifier(name);
            if (auto c = std::dynamic_pointer_cast<TableColumn>(object)) c->setIdentifier(name);
            if (auto t = std::dynamic_pointer_cast<TabViewItem>(object)) t->setIdentifier(name);
        }
        configure(object, *info, a);
        a.checkAllTaken();
        return object;
    }

    struct Attributes {
        const json &spec;
        std::string cls;
        std::set<std::string> taken;
        const json *take(const std::string &key) {
            if (!spec.contains(key)) return nullptr;
            taken.insert(key);
            return &spec[key];
        }
        void checkAllTaken() const {
            for (auto it = spec.begin(); it != spec.end(); ++it)
                if (!taken.count(it.key())) fail("unknown attribute " + inQuotes(it.key()) + " of class " + cls);
        }
    };

    std::shared_ptr<View> makeView(const json &spec, const std::string &what) {
        auto object = make(spec);
        auto view = std::dynamic_pointer_cast<View>(object);
        if (!view) fail(what + " is of class " + object->className() + ", which is not a view");
        return view;
    }

    void configure(const std::shared_ptr<Object> &object, const ClassInfo &info, Attributes &a) {
        const std::string &cls = a.cls;
        if (const json *outlets = a.take("outlets")) {
            if (!outlets->is_object()) fail("\"outlets\" of class " + cls + " is not an object");
            for (auto it = outlets->begin(); it != outlets->end(); ++it) {
                if (!info.outlet(it.key())) fail("unknown outlet " + inQuotes(it.key()) + " of class " + cls);
                outlets_.push_back({object, it.key(), text(it.value(), it.key(), cls)});
            }
        }
        if (const json *values = a.take("values")) {
            if (!values->is_object()) fail("\"values\" of class " + cls + " is not an object");
            for (auto it = values->begin(); it != values->end(); ++it) {
                const ClassInfo::Property *p = info.property(it.key());
                bool open = std::dynamic_pointer_cast<Dictionary>(object) != nullptr;
                if (!open && (!p || !p->set)) fail("unknown key " + inQuotes(it.key()) + " of class " + cls);
                object->setValue_forKey(valueOf(it.value()), it.key());
            }
        }
        if (const json *binds = a.take("bind")) {
            if (!binds->is_object()) fail("\"bind\" of class " + cls + " is not an object");
            for (auto it = binds->begin(); it != binds->end(); ++it) {
                if (!object->acceptsBinding(it.key())) fail("unknown binding " + inQuotes(it.key()) + " of class " + cls);
                bindings_.push_back({object, it.key(), text(it.value(), it.key(), cls), nullptr, {}});
            }
        }
        if (auto window = std::dynamic_pointer_cast<Window>(object)) {
            if (const json *j = a.take("title")) window->setTitle(text(*j, "title", cls));
            if (const json *j = a.take("frame")) window->setFrame(rect(*j, cls));
            if (const json *j = a.take("content")) window->setContentView(makeView(*j, "the content of " + cls));
            if (const json *j = a.take("visible"))
                if (truth(*j, "visible", cls)) show_.push_back(window);
        }
        if (auto view = std::dynamic_pointer_cast<View>(object)) configureView(view, a);
        if (auto column = std::dynamic_pointer_cast<TableColumn>(object)) {
            if (const json *j = a.take("identifier")) column->setIdentifier(text(*j, "identifier", cls));
            if (const json *j = a.take("title")) column->setTitle(text(*j, "title", cls));
            if (const json *j = a.take("key")) column->setKey(text(*j, "key", cls));
            if (const json *j = a.take("width")) column->setWidth(number(*j, "width", cls));
            if (const json *j = a.take("hidden")) column->setHidden(truth(*j, "hidden", cls));
        }
        if (auto item = std::dynamic_pointer_cast<TabViewItem>(object)) {
            if (const json *j = a.take("identifier")) item->setIdentifier(text(*j, "identifier", cls));
            if (const json *j = a.take("label")) item->setLabel(text(*j, "label", cls));
            if (const json *j = a.take("view")) item->setView(makeView(*j, "the view of a tab"));
        }
        if (auto list = std::dynamic_pointer_cast<ArrayController>(object)) {
            if (const json *j = a.take("sortDescriptors")) {
                if (!j->is_array()) fail("\"sortDescriptors\" of class " + cls + " is not a list");
                std::vector<SortDescriptor> sort;
                for (const auto &d : *j) {
                    if (!d.is_object() || !d.contains("key")) fail("a sort descriptor of class " + cls + " has no \"key\"");
                    SortDescriptor s;
                    for (auto it = d.begin(); it != d.end(); ++it) {
                        if (it.key() == "key") s.key = text(it.value(), "key", cls);
                        else if (it.key() == "ascending") s.ascending = truth(it.value(), "ascending", cls);
                        else if (it.key() == "caseInsensitive") s.caseInsensitive = truth(it.value(), "caseInsensitive", cls);
                        else fail("unknown attribute " + inQuotes(it.key()) + " of a sort descriptor");
                    }
                    sort.push_back(s);
                }
                list->setSortDescriptors(sort);
            }
            if (const json *j = a.take("selectsInsertedObjects")) list->setSelectsInsertedObjects(truth(*j, "selectsInsertedObjects", cls));
            if (const json *j = a.take("avoidsEmptySelection")) list->setAvoidsEmptySelection(truth(*j, "avoidsEmptySelection", cls));
            if (const json *j = a.take("preservesSelection")) list->setPreservesSelection(truth(*j, "preservesSelection", cls));
            if (const json *j = a.take("content")) {
                if (!j->is_array()) fail("\"content\" of class " + cls + " is not a list");
                list->setContent(valueOf(*j).listValue());
            }
        }
    }

    void configureView(const std::shared_ptr<View> &view, Attributes &a) {
        const std::string &cls = a.cls;
        if (const json *j = a.take("frame")) view->setFrame(rect(*j, cls));
        if (const json *j = a.take("tag")) view->setTag(integer(*j, "tag", cls));
        if (const json *j = a.take("hidden")) view->setHidden(truth(*j, "hidden", cls));
        if (const json *j = a.take("enabled")) view->setEnabled(truth(*j, "enabled", cls));
        if (auto box = std::dynamic_pointer_cast<Box>(view))
            if (const json *j = a.take("title")) box->setTitle(text(*j, "title", cls));
        if (auto scroll = std::dynamic_pointer_cast<ScrollView>(view))
            if (const json *j = a.take("documentView")) scroll->setDocumentView(makeView(*j, "the document view of " + cls));
        if (auto control = std::dynamic_pointer_cast<Control>(view)) {
            const json *target = a.take("target");
            const json *action = a.take("action");
            if (action && !target) fail("the action of class " + cls + " has no \"target\"");
            if (target) {
                Target t{control, text(*target, "target", cls), action ? text(*action, "action", cls) : std::string(), {}};
                if (auto table = std::dynamic_pointer_cast<TableView>(view))
                    if (const json *d = a.take("doubleAction")) t.doubleAction = text(*d, "doubleAction", cls);
                targets_.push_back(std::move(t));
            }
        }
        if (auto button = std::dynamic_pointer_cast<Button>(view)) {
            if (const json *j = a.take("title")) button->setTitle(text(*j, "title", cls));
            if (const json *j = a.take("type")) {
                const std::string &type = text(*j, "type", cls);
                if (type == "push") button->setButtonType(ButtonType::MomentaryPushIn);
                else if (type == "checkbox") button->setButtonType(ButtonType::Switch);
                else if (type == "radio") button->setButtonType(ButtonType::Radio);
                else fail("unknown button type " + inQuotes(type) + " of class " + cls);
            }
            if (const json *j = a.take("state"))
                button->setState(j->is_boolean() ? (j->get<bool>() ? OnState : OffState) : integer(*j, "state", cls));
        }
        if (auto popup = std::dynamic_pointer_cast<PopUpButton>(view)) {
            if (const json *j = a.take("items")) {
                if (!j->is_array()) fail("\"items\" of class " + cls + " is not a list");
                for (const auto &item : *j) {
                    if (item.is_string()) {
                        popup->addItemWithTitle(item.get<std::string>());
                        continue;
                    }
                    if (!item.is_object() || !item.contains("title")) fail("an item of class " + cls + " has no \"title\"");
                    const std::string &title = text(item["title"], "title", cls);
                    popup->addItemWithTitle(title);
                    auto added = popup->itemWithTitle(title);
                    for (auto it = item.begin(); it != item.end(); ++it) {
                        if (it.key() == "title") continue;
                        if (it.key() == "tag") added->setTag(integer(it.value(), "tag", cls));
                        else if (it.key() == "represented") added->setRepresentedObject(valueOf(it.value()));
                        else if (it.key() == "enabled") added->setEnabled(truth(it.value(), "enabled", cls));
                        else fail("unknown attribute " + inQuotes(it.key()) + " of an item of class " + cls);
                    }
                }
            }
            if (const json *j = a.take("selectedIndex")) popup->selectItemAtIndex(integer(*j, "selectedIndex", cls));
        }
        if (auto field = std::dynamic_pointer_cast<TextField>(view)) {
            if (const json *j = a.take("text")) field->setStringValue(text(*j, "text", cls));
            if (const json *j = a.take("editable")) field->setEditable(truth(*j, "editable", cls));
            if (const json *j = a.take("bezeled")) field->setBezeled(truth(*j, "bezeled", cls));
            if (const json *j = a.take("placeholder")) field->setPlaceholderString(text(*j, "placeholder", cls));
            if (const json *j = a.take("formatter")) {
                const std::string &name = text(*j, "formatter", cls);
                auto formatter = ClassRegistry::shared().makeFormatter(name);
                if (!formatter) fail("unknown formatter class " + inQuotes(name));
                field->setFormatter(formatter);
            }
        }
        if (auto table = std::dynamic_pointer_cast<TableView>(view)) {
            if (const json *j = a.take("allowsMultipleSelection"))
                table->setAllowsMultipleSelection(truth(*j, "allowsMultipleSelection", cls));
            if (const json *j = a.take("allowsEmptySelection"))
                table->setAllowsEmptySelection(truth(*j, "allowsEmptySelection", cls));
            if (const json *j = a.take("columns")) {
                if (!j->is_array()) fail("\"columns\" of class " + cls + " is not a list");
                for (const auto &spec : *j) {
                    auto object = make(spec, "TableColumn");
                    auto column = std::dynamic_pointer_cast<TableColumn>(object);
                    if (!column) fail("a column of class " + cls + " is of class " + object->className());
                    table->addTableColumn(column);
                }
            }
        }
        if (auto tab = std::dynamic_pointer_cast<TabView>(view)) {
            if (const json *j = a.take("tabs")) {
                if (!j->is_array()) fail("\"tabs\" of class " + cls + " is not a list");
                for (const auto &spec : *j) {
                    auto object = make(spec, "TabViewItem");
                    auto item = std::dynamic_pointer_cast<TabViewItem>(object);
                    if (!item) fail("a tab of class " + cls + " is of class " + object->className());
                    tab->addTabViewItem(item);
                }
            }
            if (const json *j = a.take("delegate")) delegates_.push_back({tab, text(*j, "delegate", cls)});
            if (const json *j = a.take("selectedIndex")) tab->selectTabViewItemAtIndex(integer(*j, "selectedIndex", cls));
        }
        if (auto picker = std::dynamic_pointer_cast<DatePicker>(view)) {
            if (const json *j = a.take("elements")) {
                const std::string &e = text(*j, "elements", cls);
                if (e == "hourMinute") picker->setDatePickerElements(DatePickerElements::HourMinute);
                else if (e == "yearMonthDay") picker->setDatePickerElements(DatePickerElements::YearMonthDay);
                else if (e == "yearMonthDayHourMinute") picker->setDatePickerElements(DatePickerElements::YearMonthDayHourMinute);
                else fail("unknown date picker elements " + inQuotes(e));
            }
        }
        if (const json *j = a.take("subviews")) {
            if (!j->is_array()) fail("\"subviews\" of class " + cls + " is not a list");
            for (const auto &spec : *j) view->addSubview(makeView(spec, "a subview of " + cls));
        }
    }

    void validate() {
        for (const auto &o : outlets_) {
            auto target = objectFor(o.id, "outlet " + inQuotes(o.name) + " of class " + o.object->className());
            const ClassInfo *cls = o.object->classInfo();
            if (!cls || !cls->outlet(o.name)->accepts(target))
                fail("outlet " + inQuotes(o.name) + " of class " + o.object->className() + " cannot hold the object " +
                     inQuotes(o.id) + " of class " + target->className());
        }
        for (const auto &t : targets_) {
            Instance target = instanceFor(t.id);
            if (!target) fail("the target " + inQuotes(t.id) + " of " + inQuotes(t.control->identifier()) + " names no object");
            std::string name = target.classInfo() ? target.classInfo()->name() : std::string("(unregistered)");
            if (!t.action.empty() && !target.respondsToAction(t.action)) fail("unknown action " + inQuotes(t.action) + " of class " + name);
            if (!t.doubleAction.empty() && !target.respondsToAction(t.doubleAction))
                fail("unknown action " + inQuotes(t.doubleAction) + " of class " + name);
        }
        for (const auto &d : delegates_) {
            auto object = objectFor(d.id, "the delegate of a tab view");
            if (!std::dynamic_pointer_cast<TabViewDelegate>(object))
                fail("the delegate " + inQuotes(d.id) + " of class " + object->className() + " is not a tab view delegate");
        }
        for (auto &b : bindings_) {
            std::string path = b.path;
            bool negate = !path.empty() && path[0] == '!';
            if (negate) path.erase(0, 1);
            auto dot = path.find('.');
            if (dot == std::string::npos || dot + 1 >= path.size())
                fail("binding " + inQuotes(b.name) + " of class " + b.object->className() + " is not ID.keyPath: " + inQuotes(b.path));
            std::string id = path.substr(0, dot);
            b.target = objectFor(id, "binding " + inQuotes(b.name) + " of class " + b.object->className());
            b.keyPath = (negate ? "!" : "") + path.substr(dot + 1);
            std::string first = path.substr(dot + 1, path.find('.', dot + 1) - dot - 1);
            if (!b.target->hasKey(first) && first != "self") fail("unknown key " + inQuotes(first) + " of class " + b.target->className());
        }
        if (!ownerOutlets_.empty() && !owner_) fail("owner outlet " + inQuotes(ownerOutlets_.front().name) + " without an owner");
        for (const auto &o : ownerOutlets_) {
            std::string cls = owner_.classInfo() ? owner_.classInfo()->name() : std::string("(unregistered)");
            const ClassInfo::Outlet *outlet = owner_.classInfo() ? owner_.classInfo()->outlet(o.name) : nullptr;
            if (!outlet) fail("unknown outlet " + inQuotes(o.name) + " of the owner's class " + cls);
            auto target = objectFor(o.id, "owner outlet " + inQuotes(o.name));
            if (!outlet->accepts(target))
                fail("outlet " + inQuotes(o.name) + " of the owner's class " + cls + " cannot hold the object " + inQuotes(o.id) +
                     " of class " + target->className());
        }
    }

    void connect() {
        for (const auto &o : outlets_) Instance::of(o.object).setOutlet(o.name, objectFor(o.id, o.name));
        for (const auto &t : targets_) {
            t.control->setTargetInstance(instanceFor(t.id));
            if (!t.action.empty()) t.control->setAction(t.action);
            if (auto table = std::dynamic_pointer_cast<TableView>(t.control))
                if (!t.doubleAction.empty()) table->setDoubleAction(t.doubleAction);
        }
        for (const auto &d : delegates_)
            d.tabView->setDelegate(std::dynamic_pointer_cast<TabViewDelegate>(objectFor(d.id, "delegate")));
        for (const auto &b : bindings_) b.object->bind_toObject_withKeyPath(b.name, b.target, b.keyPath);
        for (const auto &o : ownerOutlets_) owner_.setOutlet(o.name, objectFor(o.id, o.name));
    }

    std::string name_;
    Instance owner_;
    std::map<std::string, std::shared_ptr<Object>> ids_;
    std::vector<std::shared_ptr<Object>> all_, topLevel_;
    std::vector<std::shared_ptr<Window>> show_;
    std::vector<Outlet> outlets_;
    std::vector<Target> targets_;
    std::vector<Delegate> delegates_;
    std::vector<Binding> bindings_;
    std::vector<OwnerOutlet> ownerOutlets_;
};

bool finish(const std::string &name, const std::string &error) {
    lastLoadError = "Layout " + inQuotes(name) + " did not load: " + error;
    vdz::system::log(lastLoadError);
    return false;
}

}  // namespace

bool LayoutLoader::loadFromText(const std::string &text, const std::string &name, const Instance &owner,
                                std::vector<std::shared_ptr<Object>> *topLevelObjects) {
    lastLoadError.clear();
    try {
        Loader loader(name, owner);
        loader.run(text, topLevelObjects);
    } catch (const LoadError &e) {
        return finish(name, e.message);
    } catch (const nlohmann::json::exception &e) {
        // A value of a kind the loader did not expect where it did not look first.
        return finish(name, e.what());
    }
    return true;
}

bool LayoutLoader::load(const vdz::bundle::Bundle &bundle, const std::string &name, const Instance &owner,
                        std::vector<std::shared_ptr<Object>> *topLevelObjects) {
    auto text = bundle.layoutData(name);
    if (!text) {
        lastLoadError.clear();
        return finish(name, "no layout file " + bundle.pathForLayout(name).string());
    }
    return loadFromText(*text, name, owner, topLevelObjects);
}

const std::string &LayoutLoader::lastError() { return lastLoadError; }

}  // namespace vdz::ui
