/*
 * Turns a JSON layout into a tree of live objects wired to each other and to an optional owner.
 * Building comes first: each description makes an object of its registered class, sets its plain
 * values and attaches its children, while links by id are queued, since an id may name an object
 * further down. Once the whole text is built, the queued links are checked and then connected, the
 * objects are awakened, and values meant for after that are set. Faults found in the layout are
 * thrown from where they are noticed and come out as one logged failure result.
 */
#include "platform/ui/LayoutLoader.h"

#include <set>

#include <nlohmann/json.hpp>

#include "platform/bundle/Bundle.h"
#include "platform/system/System.h"
#include "platform/ui/Dictionary.h"
#include "platform/ui/JsonReader.h"
#include "platform/ui/Window.h"

namespace vdz::ui {

namespace {

using json = nlohmann::json;

struct LoadError {
    std::string message;
};

[[noreturn]] void fail(const std::string &message) { throw LoadError{message}; }

std::string inQuotes(const std::string &s) { return "\"" + s + "\""; }

// Recursion goes as deep as the document nests, which readJson has limited before this runs. Null
// becomes the empty Value: in a list it keeps its place, so [1, null] gives two elements, but as a
// member of an object it adds no key, because setObject_forKey removes a key on null.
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
        std::string why;
        auto parsed = readJson(text, kLayoutMaxDepth, &why);
        if (!parsed) fail("not valid JSON: " + why);
        const json &root = *parsed;
        if (!root.is_object()) fail("the layout is not a JSON object");
        // Keys are matched strictly, so a misspelled "object" is an error and not an empty layout.
        // "layout" is accepted without its value being read, and "objects" and "owner" may both be
        // absent.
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
        // Checking needs the ids of the whole document, so it waits until the last object is made.
        // Connecting waits until the last check has passed, so a layout with one bad link leaves
        // the owner's outlets as they were.
        validate();
        connect();
        // Replaces what the caller's list held. The loader's own references end with it, so after
        // a call with null just those objects live on that something else holds strongly.
        if (topLevelObjects) *topLevelObjects = topLevel_;
        // By now the whole layout is connected, so awakeFromNib can use outlets and targets.
        // Objects go in the order make recorded them, a parent before its children, and the
        // postponed values follow after the last one.
        for (const auto &o : all_) o->awakeFromNib();
        for (const auto &d : afterAwake_) d.attribute->set(d.self, d.value);
    }

private:
    struct Outlet {
        std::shared_ptr<Object> object;
        std::string name, id;
    };
    // An object's target with the actions it must answer.
    struct Target {
        // The object that has the target, not the one it points at: validate uses it to name the
        // sender in an error. `self` is the same object as a pointer to the class that declared
        // the attribute, and `id` names the target.
        Instance object;
        const LayoutAttribute *attribute = nullptr;
        void *self = nullptr;
        std::string id;
        std::vector<std::pair<const LayoutAttribute *, std::string>> actions;
    };
    struct Reference {
        const LayoutAttribute *attribute;
        // A raw pointer with no shared one beside it; it stays valid because all_ holds each made
        // object as long as the loader lives.
        void *self;
        std::string cls, id;
    };
    struct Deferred {
        std::shared_ptr<Object> object;  // keeps `self` alive
        const LayoutAttribute *attribute;
        void *self;
        Value value;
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
    // Throws instead of returning null, so callers use the result without a check; `what` begins
    // the message. An owner that is no toolkit object can still be a target, which goes through
    // instanceFor, but not here, where a shared object is needed.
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

    static std::string identifierOf(const Instance &object) {
        return object.object() ? object.object()->valueForKey("identifier").stringValue() : std::string();
    }

    // The reference points into the JSON, which in make may be a temporary built from a shorthand,
    // so whatever outlives the description must copy the text, as the queues do.
    static const std::string &text(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_string()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not a text");
        return j.get_ref<const std::string &>();
    }
    static bool truth(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_boolean()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not true or false");
        return j.get<bool>();
    }
    // A whole number written as a fraction is refused: 3 passes, but 3.0 is read as floating point
    // and does not. `number` takes both.
    static int64_t integer(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_number_integer()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not an integer");
        return j.get<int64_t>();
    }
    static double number(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_number()) fail("attribute " + inQuotes(key) + " of class " + cls + " is not a number");
        return j.get<double>();
    }
    static Rect rect(const json &j, const std::string &key, const std::string &cls) {
        if (!j.is_array() || j.size() != 4) fail("attribute " + inQuotes(key) + " of class " + cls + " is not [x, y, width, height]");
        Rect r;
        double *parts[] = {&r.x, &r.y, &r.width, &r.height};
        for (size_t i = 0; i < 4; ++i) *parts[i] = number(j[i], key, cls);
        return r;
    }

    std::shared_ptr<Object> make(const json &spec, const LayoutAttribute *asChildOf = nullptr) {
        // A list element may be a bare text when its attribute has a shorthand. With the shorthand
        // "title", "Open" becomes {"title": "Open"} and is made like a written-out description;
        // the second call gets an object, so it cannot enter this branch again.
        if (asChildOf && !asChildOf->shorthand.empty() && spec.is_string()) {
            json full = json::object();
            full[asChildOf->shorthand] = spec;
            return make(full, asChildOf);
        }
        if (!spec.is_object()) fail("an object description is not a JSON object");
        std::string cls;
        if (spec.contains("class")) cls = text(spec["class"], "class", "?");
        else if (asChildOf && !asChildOf->defaultClass.empty()) cls = asChildOf->defaultClass;
        else fail("an object has no \"class\"");
        const ClassInfo *info = ClassRegistry::shared().classNamed(cls);
        if (!info) fail("unknown class " + inQuotes(cls));
        if (!info->canMakeInstance()) fail("class " + inQuotes(cls) + " cannot be made from a layout");
        std::shared_ptr<Object> object = info->makeInstance();
        all_.push_back(object);
        Attributes a{spec, cls, {"class"}};
        if (const json *id = a.take("id")) {
            const std::string &name = text(*id, "id", cls);
            // "owner" is reserved because instanceFor and objectFor compare with it before they
            // look into ids_, so an object with that id could never be reached.
            if (name.empty() || name == "owner") fail("an object of class " + cls + " has the id " + inQuotes(name));
            if (ids_.count(name)) fail("two objects have the id " + inQuotes(name));
            ids_[name] = object;
            // The id is what the scripted driver and the front ends address an object by.
            if (const ClassInfo::Property *p = info->property("identifier"); p && p->set)
                object->setValue_forKey(Value(name), "identifier");
        }
        // "values" are applied before the layout attributes, so where both set the same property
        // the layout attribute has the last word. checkAllTaken must follow both calls, since each
        // of them marks the keys it knows.
        configureCommon(object, *info, a);
        configure(object, *info, a);
        a.checkAllTaken();
        return object;
    }

    // One description while it is being read, with "class" counted as taken from the start. take
    // marks a key as known before its value is checked; a key still unmarked at the end is
    // misspelled or foreign to the class and fails the load.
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

    // The attributes every object takes.
    void configureCommon(const std::shared_ptr<Object> &object, const ClassInfo &info, Attributes &a) {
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
                // A Dictionary takes any key, so its "values" need no registered property; for
                // other classes a key without a setter is refused before setValue_forKey is
                // called.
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
    }

    // The attributes the object's class and its superclasses registered, in their order.
    void configure(const std::shared_ptr<Object> &object, const ClassInfo &info, Attributes &a) {
        const std::string &cls = a.cls;
        Instance instance = Instance::of(object);
        auto selfFor = [&](const LayoutAttribute &attribute) {
            // The registered setters get a bare void pointer, so it must point at the part of the
            // object that belongs to the declaring class; with multiple inheritance that address
            // can differ from the object's own.
            void *self = instance.classInfo()->upcast(instance.self(), attribute.declaredIn);
            if (!self) fail("class " + cls + " cannot take the attribute " + inQuotes(attribute.name));
            return self;
        };
        auto attributes = info.layoutAttributes();
        for (const LayoutAttribute *attribute : attributes)
            if (attribute->required && !a.spec.contains(attribute->name))
                fail("an object of class " + cls + " has no " + inQuotes(attribute->name));
        Target target;
        std::vector<std::pair<const LayoutAttribute *, std::string>> actions;
        auto isChild = [](const LayoutAttribute *x) { return x->type == LayoutType::Child || x->type == LayoutType::Children; };
        // Targets, actions and references are just noted here, whichever stage they are registered
        // for, because the ids they depend on cannot be resolved before the whole document is
        // built.
        auto setValues = [&](LayoutStage stage) {
            for (const LayoutAttribute *attribute : attributes) {
                if (attribute->stage != stage || isChild(attribute)) continue;
                const json *j = a.take(attribute->name);
                if (!j) continue;
                void *self = selfFor(*attribute);
                switch (attribute->type) {
                case LayoutType::Target:
                    target = Target{instance, attribute, self, text(*j, attribute->name, cls), {}};
                    break;
                case LayoutType::Action:
                    actions.emplace_back(attribute, text(*j, attribute->name, cls));
                    break;
                case LayoutType::Reference:
                    references_.push_back({attribute, self, cls, text(*j, attribute->name, cls)});
                    break;
                default: {
                    // Converted even when it is to be set later, so a wrong type fails the load
                    // before anything is connected. The setter answers with an empty text on
                    // success, or else with the end of the sentence that begins "attribute ... of
                    // class ...".
                    Value value = converted(*attribute, *j, cls);
                    if (stage == LayoutStage::AfterAwake) afterAwake_.push_back({object, attribute, self, std::move(value)});
                    else if (std::string why = attribute->set(self, value); !why.empty())
                        fail("attribute " + inQuotes(attribute->name) + " of class " + cls + " " + why);
                }
                }
            }
        };
        setValues(LayoutStage::Attributes);
        // Child attributes are walked backwards: registered as A then B, B's children are made and
        // attached first. Elements within one list keep their written order. This also decides the
        // order of awakening.
        for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
            const LayoutAttribute *attribute = *it;
            if (!isChild(attribute)) continue;
            const json *j = a.take(attribute->name);
            if (!j) continue;
            void *self = selfFor(*attribute);
            if (attribute->type == LayoutType::Child) {
                // The null means that a single child gets neither shorthand nor default class, so
                // it must be a full description with its own "class".
                attribute->setObject(self, makeChild(*j, *attribute, "the " + attribute->name + " of class " + cls, nullptr));
                continue;
            }
            if (!j->is_array()) fail(inQuotes(attribute->name) + " of class " + cls + " is not a list");
            for (const auto &spec : *j)
                attribute->setObject(self, makeChild(spec, *attribute, "an element of " + inQuotes(attribute->name) + " of class " + cls,
                                                     attribute));
        }
        // Setters of this stage find the children attached. The AfterAwake pass has to run here
        // too, though it sets no value yet: it marks the keys as taken and checks what they hold.
        setValues(LayoutStage::AfterChildren);
        setValues(LayoutStage::AfterAwake);
        if (!actions.empty() && !target.attribute)
            fail("the " + actions.front().first->name + " of class " + cls + " has no \"target\"");
        if (target.attribute) {
            target.actions = std::move(actions);
            targets_.push_back(std::move(target));
        }
    }

    std::shared_ptr<Object> makeChild(const json &spec, const LayoutAttribute &attribute, const std::string &what,
                                      const LayoutAttribute *asChildOf) {
        auto child = make(spec, asChildOf);
        if (!attribute.accepts(*child)) fail(what + " is of class " + child->className() + ", which is not " + attribute.noun);
        return child;
    }

    // The JSON value checked against the attribute's kind and converted for its setter.
    static Value converted(const LayoutAttribute &attribute, const json &j, const std::string &cls) {
        const std::string &name = attribute.name;
        switch (attribute.type) {
        case LayoutType::Text:
        case LayoutType::Action: return Value(text(j, name, cls));
        case LayoutType::Truth: return Value(truth(j, name, cls));
        case LayoutType::Integer: return Value(integer(j, name, cls));
        case LayoutType::Number: return Value(number(j, name, cls));
        case LayoutType::Frame: {
            Rect r = rect(j, name, cls);
            return Value(Value::List{Value(r.x), Value(r.y), Value(r.width), Value(r.height)});
        }
        case LayoutType::Choice: {
            const std::string &choice = text(j, name, cls);
            for (const auto &[n, v] : attribute.choices)
                if (n == choice) return Value(v);
            fail("unknown " + attribute.noun + " " + inQuotes(choice) + " of class " + cls);
        }
        default: return valueOf(j);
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
            // Goes by instance so that an owner outside the toolkit's object classes can be a
            // target. With no owner, the id "owner" gives an empty instance and fails on the next
            // line.
            Instance target = instanceFor(t.id);
            if (!target) fail("the target " + inQuotes(t.id) + " of " + inQuotes(identifierOf(t.object)) + " names no object");
            std::string name = target.classInfo() ? target.classInfo()->name() : std::string("(unregistered)");
            for (const auto &[attribute, action] : t.actions)
                if (!target.respondsToAction(action)) fail("unknown action " + inQuotes(action) + " of class " + name);
        }
        for (const auto &r : references_) {
            auto object = objectFor(r.id, "the " + r.attribute->name + " of class " + r.cls);
            if (!r.attribute->accepts(*object))
                fail("the " + r.attribute->name + " " + inQuotes(r.id) + " of class " + object->className() + " is not " +
                     r.attribute->noun);
        }
        for (auto &b : bindings_) {
            std::string path = b.path;
            // Take "!form.user.name": without the mark the first dot is at 4, which gives the id
            // "form", the keyPath "!user.name" and the first key "user". A path with no dot, or
            // with nothing after it, is refused.
            bool negate = !path.empty() && path[0] == '!';
            if (negate) path.erase(0, 1);
            auto dot = path.find('.');
            if (dot == std::string::npos || dot + 1 >= path.size())
                fail("binding " + inQuotes(b.name) + " of class " + b.object->className() + " is not ID.keyPath: " + inQuotes(b.path));
            std::string id = path.substr(0, dot);
            b.target = objectFor(id, "binding " + inQuotes(b.name) + " of class " + b.object->className());
            b.keyPath = (negate ? "!" : "") + path.substr(dot + 1);
            // With no second dot, find gives npos and the length comes out huge, which substr cuts
            // at the end of the text: "form.name" gives "name". Just this first key is checked;
            // the rest of the path is passed on as written.
            std::string first = path.substr(dot + 1, path.find('.', dot + 1) - dot - 1);
            if (!b.target->hasKey(first) && first != "self") fail("unknown key " + inQuotes(first) + " of class " + b.target->className());
        }
        // Tested ahead of the loop, which asks owner_ for its class. An owner whose class is not
        // registered has no outlets to offer and fails at the first name.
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

    // validate resolved the same ids and ids_ has not changed since, so the lookups do not fail
    // here. A target is set before its actions, and the owner's outlets come last, when the
    // objects they name are already linked to each other.
    void connect() {
        for (const auto &o : outlets_) Instance::of(o.object).setOutlet(o.name, objectFor(o.id, o.name));
        for (const auto &t : targets_) {
            t.attribute->setTarget(t.self, instanceFor(t.id));
            for (const auto &[attribute, action] : t.actions) attribute->set(t.self, Value(action));
        }
        for (const auto &r : references_) r.attribute->setObject(r.self, objectFor(r.id, r.attribute->name));
        for (const auto &b : bindings_) b.object->bind_toObject_withKeyPath(b.name, b.target, b.keyPath);
        for (const auto &o : ownerOutlets_) owner_.setOutlet(o.name, objectFor(o.id, o.name));
    }

    std::string name_;
    Instance owner_;
    std::map<std::string, std::shared_ptr<Object>> ids_;
    std::vector<std::shared_ptr<Object>> all_, topLevel_;
    std::vector<Outlet> outlets_;
    std::vector<Target> targets_;
    std::vector<Reference> references_;
    std::vector<Deferred> afterAwake_;
    std::vector<Binding> bindings_;
    std::vector<OwnerOutlet> ownerOutlets_;
};

// Both kinds of caught exception and a missing file end here, so the log and the caller get the
// same line.
LayoutLoader::Result finish(const std::string &name, const std::string &error) {
    std::string line = "Layout " + inQuotes(name) + " did not load: " + error;
    vdz::system::log(line);
    return LayoutLoader::Result::failure(std::move(line));
}

}  // namespace

LayoutLoader::Result LayoutLoader::loadFromText(const std::string &text, const std::string &name, const Instance &owner,
                                                std::vector<std::shared_ptr<Object>> *topLevelObjects) {
    // A loader serves one load: its ids and queues start empty and go away with it, so two layouts
    // may use the same id. Exceptions of other types, such as one thrown by an awakeFromNib, pass
    // through to the caller.
    try {
        Loader loader(name, owner);
        loader.run(text, topLevelObjects);
    } catch (const LoadError &e) {
        return finish(name, e.message);
    } catch (const nlohmann::json::exception &e) {
        // A value of a kind the loader did not expect where it did not look first.
        return finish(name, e.what());
    }
    return {};
}

LayoutLoader::Result LayoutLoader::load(const vdz::bundle::Bundle &bundle, const std::string &name, const Instance &owner,
                                        std::vector<std::shared_ptr<Object>> *topLevelObjects) {
    auto text = bundle.layoutData(name);
    if (!text) {
        return finish(name, "no layout file " + bundle.pathForLayout(name).string());
    }
    return loadFromText(*text, name, owner, topLevelObjects);
}

}  // namespace vdz::ui
