#pragma once
// The registry of classes a layout can name: for each class its name, its superclass, how to
// make one, and by name its properties (keys), outlets and actions. Key-value coding, the
// layout loader, target/action and the scripted driver all go through it, so a class exposes
// a field, an outlet or an action by one line of registration.
//
// Registration is explicit: a library (the plug-in) calls its registration function once,
// before it loads a layout, e.g. (VuruzoDozPDE/Sources/FaxSettingClasses.cpp)
//
//   void registerFaxSettingClasses() {
//       auto &registry = vdz::ui::ClassRegistry::shared();
//       using C = FaxSettingController;
//       registry.define<C>("FaxSettingController")
//           .property("addressName", &C::addressName)             // field, read and written
//           .property("delayedTime", &C::delayedTime, &C::setDelayedTime)
//           .property("canAddAddress", &C::canAddAddress)         // const getter: read-only
//           .outlet("faxSettingPanel", &C::faxSettingPanel)       // std::shared_ptr<Panel> field
//           .action("addAddressInfo:", &C::addAddressInfo);       // void (std::shared_ptr<Object>)
//       registry.define<FaxSettingView, BasicPdeView>("FaxSettingView")
//           .outlet("startButton", &FaxSettingView::startButton);
//   }
//
// and a class declares which keys affect which in its keyPathsForValuesAffectingValueForKey or
// with .dependency("canAddAddress", {"addressPhoneNumber"}).
//
// Ownership: the registry lives as long as the process; every ClassInfo and LayoutAttribute it
// hands out stays valid. Registration may happen on any thread (the registry locks), though
// the toolkit registers on the main thread. Failure: defining a class under a second name, two
// classes under one name, or a subclass whose superclass is not registered throws
// std::logic_error (a programming error); look-ups answer null for what is not registered.
//
// Defining a class again extends it; defining it under another name is a programming error.
//
// A class also registers what a layout may write for it (its layout attributes): a name, the
// kind of value and the setter, and for a container one hook per kind of child it takes:
//
//   r.define<TableView, Control>("TableView")
//       .layoutTruth("allowsMultipleSelection", &TableView::setAllowsMultipleSelection)
//       .layoutAction("doubleAction", &TableView::setDoubleAction)
//       .layoutChildren<TableColumn>("columns", "a table column", "TableColumn", &TableView::addTableColumn);
//
// The layout loader sets nothing that is not registered so, and a front end learns from
// `ClassInfo::layoutAttributes()` what a class shows.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/UserAction.h"
#include "platform/ui/Value.h"

namespace vdz::ui {

class Object;
class Formatter;
class Instance;
class ClassInfo;

// What a layout attribute holds in the layout file.
enum class LayoutType {
    Text,       // a JSON text
    Truth,      // true or false
    Integer,    // a whole number
    Number,     // any number
    Frame,      // [x, y, width, height]
    Choice,     // one of the names in `choices`
    Any,        // any JSON value, handed over as a Value (objects become Dictionary objects)
    Target,     // the id of the object (or "owner") that receives the actions
    Action,     // an action name that the target must know; needs the object's Target attribute
    Reference,  // the id of another loaded object, set once every object is made
    Child,      // one object description, made and handed to the container
    Children,   // a list of object descriptions, each made and handed to the container in order
};

// When the loader sets an attribute. Within one stage a superclass's attributes come before a
// subclass's, each class's in the order it registered them; children are made after the
// attributes, a class's own children before those of its superclass (a table's columns
// before its subviews).
enum class LayoutStage {
    Attributes,
    AfterChildren,  // needs the children made (a selection index)
    AfterAwake,     // once every loaded object got awakeFromNib (a window shown once loaded)
};

struct LayoutAttribute {
    std::string name;
    LayoutType type = LayoutType::Text;
    LayoutStage stage = LayoutStage::Attributes;
    const ClassInfo *declaredIn = nullptr;
    // A layout that leaves it out does not load.
    bool required = false;
    // Choice: the names a layout may write and the values they stand for.
    std::vector<std::pair<std::string, int64_t>> choices;
    // Choice: what a name is, for messages ("button type"). Reference, Child, Children: what
    // the object must be ("a view").
    std::string noun;
    // Children: the class of an element that names none; the attribute that an element
    // written as a plain text sets (a popup item "Fine" is {"title": "Fine"}).
    std::string defaultClass, shorthand;
    // Reference, Child, Children: whether the object fits.
    std::function<bool(const Object &object)> accepts;
    // Every kind but Target, Reference, Child and Children: the value converted to its kind
    // (Frame as a list of four numbers, Choice as its value, Action as its name). Answers an
    // empty text, or why the value does not fit ("is not a list").
    std::function<std::string(void *self, const Value &value)> set;
    std::function<void(void *self, const Instance &target)> setTarget;
    std::function<void(void *self, const std::shared_ptr<Object> &object)> setObject;
};

// Conversions between the C++ type of a field and Value.
template <class T>
struct ValueTraits;

template <>
struct ValueTraits<Value> {
    static Value toValue(const Value &v) { return v; }
    static Value fromValue(const Value &v) { return v; }
};
template <>
struct ValueTraits<bool> {
    static Value toValue(bool v) { return Value(v); }
    static bool fromValue(const Value &v) { return v.boolValue(); }
};
template <std::integral I>
    requires(!std::same_as<I, bool>)
struct ValueTraits<I> {
    static Value toValue(I v) { return Value(v); }
    static I fromValue(const Value &v) { return static_cast<I>(v.integerValue()); }
};
template <std::floating_point F>
struct ValueTraits<F> {
    static Value toValue(F v) { return Value(static_cast<double>(v)); }
    static F fromValue(const Value &v) { return static_cast<F>(v.doubleValue()); }
};
template <>
struct ValueTraits<std::string> {
    static Value toValue(const std::string &v) { return Value(v); }
    static std::string fromValue(const Value &v) { return v.stringValue(); }
};
template <>
struct ValueTraits<std::optional<std::string>> {
    static Value toValue(const std::optional<std::string> &v) { return Value(v); }
    static std::optional<std::string> fromValue(const Value &v) { return v.optionalString(); }
};
template <>
struct ValueTraits<Rect> {
    static Value toValue(const Rect &r) { return Value(Value::List{Value(r.x), Value(r.y), Value(r.width), Value(r.height)}); }
    static Rect fromValue(const Value &v) {
        const auto &l = v.listValue();
        return l.size() == 4 ? Rect{l[0].doubleValue(), l[1].doubleValue(), l[2].doubleValue(), l[3].doubleValue()} : Rect{};
    }
};
template <>
struct ValueTraits<Date> {
    static Value toValue(const Date &v) { return Value(v); }
    static Date fromValue(const Value &v) { return v.dateValue(); }
};
template <>
struct ValueTraits<Value::List> {
    static Value toValue(const Value::List &v) { return Value(v); }
    static Value::List fromValue(const Value &v) { return v.listValue(); }
};
template <class T>
    requires std::derived_from<T, Object>
struct ValueTraits<std::shared_ptr<T>> {
    static Value toValue(const std::shared_ptr<T> &v) { return Value(std::shared_ptr<Object>(v)); }
    static std::shared_ptr<T> fromValue(const Value &v) { return v.objectAs<T>(); }
};

// Whether setting a property through the property path announces the change (automatic), or
// the setter announces it itself (the toolkit's own setters, which also announce direct calls).
enum class Notification { Automatic, BySetter };

class ClassInfo {
public:
    using Getter = std::function<Value(const void *self)>;
    using Setter = std::function<void(void *self, const Value &value)>;
    struct Property {
        Getter get;
        Setter set;  // empty for a read-only property
        Notification notification = Notification::Automatic;
    };
    struct Outlet {
        std::function<bool(const std::shared_ptr<Object> &value)> accepts;
        std::function<void(void *self, const std::shared_ptr<Object> &value)> connect;
        std::string typeName;
    };
    struct Action {
        std::function<void(void *self, const std::shared_ptr<Object> &sender)> invoke;
    };

    const std::string &name() const { return name_; }
    const ClassInfo *superclass() const { return super_; }
    // True for the class itself and every subclass of `other`.
    bool isSubclassOf(const ClassInfo *other) const;
    // True when instances are vdz::ui::Object (key-value observable, layout-made).
    bool isObjectClass() const { return static_cast<bool>(fromObject_); }
    bool canMakeInstance() const { return static_cast<bool>(make_); }
    std::shared_ptr<Object> makeInstance() const;

    // Found in this class or in the nearest superclass that declares it, which `declaredIn`
    // then names. Action names may be given as selectors ("addAddressInfo:") or as member
    // function names ("addAddressInfo").
    const Property *property(std::string_view key, const ClassInfo **declaredIn = nullptr) const;
    const Outlet *outlet(std::string_view name, const ClassInfo **declaredIn = nullptr) const;
    const Action *action(std::string_view name, const ClassInfo **declaredIn = nullptr) const;
    // The key paths declared to affect `key`, this class's and its superclasses'.
    std::vector<std::string> dependenciesForKey(std::string_view key) const;
    std::vector<std::string> propertyKeys() const;
    std::vector<std::string> outletNames() const;
    std::vector<std::string> actionNames() const;
    // The layout attribute of that name, found as properties are.
    const LayoutAttribute *layoutAttribute(std::string_view name) const;
    // Every layout attribute the class takes, its superclasses' first, each name once (the
    // nearest declaration). The pointers live as long as the registry.
    std::vector<const LayoutAttribute *> layoutAttributes() const;
    // The user actions this class itself offers (a script's verbs on its instances).
    const std::vector<UserAction> &userActions() const { return userActions_; }
    // Whether a label beside an instance names it (fields, popups, tables, pickers), this
    // class's or a superclass's role.
    bool takesLabel() const;
    // The kind's one-line description, or its nearest superclass's.
    const std::string &summary() const;
    // What the tree (the transcript's --tree) shows of an instance after its class, id and tag:
    // the nearest class's in the chain that says; empty for none.
    std::string treeText(const Object &object) const;

    // A pointer to an instance of this class as a pointer to the same instance as `ancestor`.
    void *upcast(void *self, const ClassInfo *ancestor) const;
    const void *upcast(const void *self, const ClassInfo *ancestor) const;
    // The object as an instance of this class (object classes only).
    void *selfOf(Object &object) const { return fromObject_(&object); }
    const void *selfOf(const Object &object) const { return fromObject_(const_cast<Object *>(&object)); }
    // Whether the object is an instance of this class or of a subclass (object classes only).
    bool isInstance(const Object &object) const { return fromObject_ && fromObject_(const_cast<Object *>(&object)); }

    // The selector "a:b:" and the member name "a_b" give the same action name.
    static std::string normalizedActionName(std::string_view name);

private:
    friend class ClassRegistry;
    template <class C>
    friend class ClassBuilder;
    template <class Entry, class Map>
    const Entry *findUp(Map ClassInfo::*map, std::string_view key, const ClassInfo **declaredIn) const;

    std::string name_;
    const ClassInfo *super_ = nullptr;
    std::function<void *(void *)> toSuper_;
    std::function<void *(Object *)> fromObject_;
    std::function<std::shared_ptr<Object>()> make_;
    std::map<std::string, Property, std::less<>> properties_;
    std::map<std::string, Outlet, std::less<>> outlets_;
    std::map<std::string, Action, std::less<>> actions_;
    std::map<std::string, std::vector<std::string>, std::less<>> dependencies_;
    // In the order of registration, which is the order the loader sets them in.
    std::vector<std::unique_ptr<LayoutAttribute>> layout_;
    std::vector<UserAction> userActions_;
    bool takesLabel_ = false;
    std::string summary_;
    std::function<std::string(const Object &)> treeText_;
    size_t depth_ = 0;
};

template <class C>
class ClassBuilder {
public:
    explicit ClassBuilder(ClassInfo &info) : info_(&info) {}

    // A field, read and written through the property path (automatic change notification).
    template <class B, class M>
        requires(std::derived_from<C, B> && !std::is_function_v<M>)
    ClassBuilder &property(const std::string &key, M B::*field) {
        using T = std::remove_cv_t<M>;
        info_->properties_[key] = ClassInfo::Property{
            [field](const void *self) { return ValueTraits<T>::toValue(static_cast<const C *>(self)->*field); },
            [field](void *self, const Value &v) { static_cast<C *>(self)->*field = ValueTraits<T>::fromValue(v); },
            Notification::Automatic};
        return *this;
    }
    // A computed, read-only property.
    template <class B, class R>
        requires std::derived_from<C, B>
    ClassBuilder &property(const std::string &key, R (B::*getter)() const) {
        using T = std::remove_cvref_t<R>;
        info_->properties_[key] = ClassInfo::Property{
            [getter](const void *self) { return ValueTraits<T>::toValue((static_cast<const C *>(self)->*getter)()); },
            {}, Notification::Automatic};
        return *this;
    }
    // Explicit accessors.
    template <class B, class R, class B2, class S, class A>
        requires(std::derived_from<C, B> && std::derived_from<C, B2>)
    ClassBuilder &property(const std::string &key, R (B::*getter)() const, S (B2::*setter)(A),
                           Notification notification = Notification::Automatic) {
        using T = std::remove_cvref_t<R>;
        using P = std::remove_cvref_t<A>;
        info_->properties_[key] = ClassInfo::Property{
            [getter](const void *self) { return ValueTraits<T>::toValue((static_cast<const C *>(self)->*getter)()); },
            [setter](void *self, const Value &v) { (static_cast<C *>(self)->*setter)(ValueTraits<P>::fromValue(v)); },
            notification};
        return *this;
    }
    // Any reading and (optionally) writing function.
    ClassBuilder &property(const std::string &key, std::function<Value(const C &)> get,
                           std::function<void(C &, const Value &)> set = {},
                           Notification notification = Notification::Automatic) {
        ClassInfo::Setter setter;
        if (set) setter = [set](void *self, const Value &v) { set(*static_cast<C *>(self), v); };
        info_->properties_[key] = ClassInfo::Property{
            [get](const void *self) { return get(*static_cast<const C *>(self)); }, std::move(setter), notification};
        return *this;
    }

    // A property that layouts also write: its key, its name in layouts and its accessors in one
    // call. The layout kind follows from the setter's argument (text, truth, integer, number,
    // frame); the toolkit's setters announce their changes themselves.
    template <class B, class R, class B2, class S, class A>
        requires(std::derived_from<C, B> && std::derived_from<C, B2>)
    ClassBuilder &attribute(const std::string &key, const std::string &layoutName, R (B::*getter)() const, S (B2::*setter)(A),
                            LayoutStage stage = LayoutStage::Attributes, Notification notification = Notification::BySetter) {
        property(key, getter, setter, notification);
        using P = std::remove_cvref_t<A>;
        if constexpr (std::is_same_v<P, std::string>) return layoutText(layoutName, setter, stage);
        else if constexpr (std::is_same_v<P, bool>) return layoutTruth(layoutName, setter, stage);
        else if constexpr (std::is_integral_v<P>) return layoutInteger(layoutName, setter, stage);
        else if constexpr (std::is_floating_point_v<P>) return layoutNumber(layoutName, setter, stage);
        else {
            static_assert(std::is_same_v<P, Rect>, "a layout attribute is a text, a truth, a number or a frame");
            return layoutFrame(layoutName, setter);
        }
    }

    // An outlet: a field that the layout sets to one of its objects.
    template <class B, class T>
        requires std::derived_from<C, B>
    ClassBuilder &outlet(const std::string &name, std::shared_ptr<T> B::*field) {
        return fieldOutlet<T>(name, field);
    }
    // A weak outlet, for an object that holds this one (no cycle of ownership).
    template <class B, class T>
        requires std::derived_from<C, B>
    ClassBuilder &outlet(const std::string &name, std::weak_ptr<T> B::*field) {
        return fieldOutlet<T>(name, field);
    }

    // An action; it takes the control that sent it (null when that is not a T).
    template <class B, class T>
        requires(std::derived_from<C, B> && std::derived_from<T, Object>)
    ClassBuilder &action(const std::string &name, void (B::*method)(std::shared_ptr<T>)) {
        return senderAction<T>(name, method);
    }
    template <class B, class T>
        requires(std::derived_from<C, B> && std::derived_from<T, Object>)
    ClassBuilder &action(const std::string &name, void (B::*method)(const std::shared_ptr<T> &)) {
        return senderAction<T>(name, method);
    }
    template <class B>
        requires std::derived_from<C, B>
    ClassBuilder &action(const std::string &name, void (B::*method)()) {
        info_->actions_[ClassInfo::normalizedActionName(name)] =
            ClassInfo::Action{[method](void *self, const std::shared_ptr<Object> &) { (static_cast<C *>(self)->*method)(); }};
        return *this;
    }
    ClassBuilder &action(const std::string &name, std::function<void(C &, const std::shared_ptr<Object> &)> fn) {
        info_->actions_[ClassInfo::normalizedActionName(name)] = ClassInfo::Action{
            [fn](void *self, const std::shared_ptr<Object> &sender) { fn(*static_cast<C *>(self), sender); }};
        return *this;
    }

    // A change of any of the key paths is also a change of `key`.
    ClassBuilder &dependency(const std::string &key, std::vector<std::string> affectingKeyPaths) {
        auto &list = info_->dependencies_[key];
        for (auto &p : affectingKeyPaths) list.push_back(std::move(p));
        return *this;
    }

    // Layout attributes. A setter is a member function or anything callable with (C &, value);
    // one that answers a std::string fails the load with it when it is not empty.
    template <class F>
    ClassBuilder &layoutText(const std::string &name, F setter, LayoutStage stage = LayoutStage::Attributes) {
        return typed(name, LayoutType::Text, stage, setter, [](const Value &v) { return v.stringValue(); });
    }
    template <class F>
    ClassBuilder &layoutTruth(const std::string &name, F setter, LayoutStage stage = LayoutStage::Attributes) {
        return typed(name, LayoutType::Truth, stage, setter, [](const Value &v) { return v.boolValue(); });
    }
    template <class F>
    ClassBuilder &layoutInteger(const std::string &name, F setter, LayoutStage stage = LayoutStage::Attributes) {
        return typed(name, LayoutType::Integer, stage, setter, [](const Value &v) { return v.integerValue(); });
    }
    template <class F>
    ClassBuilder &layoutNumber(const std::string &name, F setter, LayoutStage stage = LayoutStage::Attributes) {
        return typed(name, LayoutType::Number, stage, setter, [](const Value &v) { return v.doubleValue(); });
    }
    template <class F>
    ClassBuilder &layoutFrame(const std::string &name, F setter) {
        return typed(name, LayoutType::Frame, LayoutStage::Attributes, setter, [](const Value &v) {
            const auto &l = v.listValue();
            return l.size() == 4 ? Rect{l[0].doubleValue(), l[1].doubleValue(), l[2].doubleValue(), l[3].doubleValue()} : Rect{};
        });
    }
    // `noun` says what a name is in the message of a name that is not among the choices.
    template <class E, class F>
    ClassBuilder &layoutChoice(const std::string &name, const std::string &noun,
                               std::initializer_list<std::pair<const char *, E>> choices, F setter) {
        auto &a = typed(name, LayoutType::Choice, LayoutStage::Attributes, setter,
                        [](const Value &v) { return static_cast<E>(v.integerValue()); })
                      .last();
        a.noun = noun;
        for (const auto &[n, e] : choices) a.choices.emplace_back(n, static_cast<int64_t>(e));
        return *this;
    }
    template <class F>
    ClassBuilder &layoutAny(const std::string &name, F setter, LayoutStage stage = LayoutStage::Attributes) {
        return typed(name, LayoutType::Any, stage, setter, [](const Value &v) { return v; });
    }
    template <class F>
    ClassBuilder &layoutTarget(const std::string &name, F setter) {
        auto a = attribute(name, LayoutType::Target, LayoutStage::Attributes);
        a->setTarget = [setter](void *self, const Instance &target) { std::invoke(setter, *static_cast<C *>(self), target); };
        return add(std::move(a));
    }
    template <class F>
    ClassBuilder &layoutAction(const std::string &name, F setter) {
        return typed(name, LayoutType::Action, LayoutStage::Attributes, setter, [](const Value &v) { return v.stringValue(); });
    }
    // The id of another loaded object that must be a T; `noun` names T in messages.
    template <class T, class F>
    ClassBuilder &layoutReference(const std::string &name, const std::string &noun, F setter) {
        return objectHook<T>(name, LayoutType::Reference, noun, {}, setter);
    }
    // A container's child, made from the object description the attribute holds.
    template <class T, class F>
    ClassBuilder &layoutChild(const std::string &name, const std::string &noun, F setter) {
        return objectHook<T>(name, LayoutType::Child, noun, {}, setter);
    }
    // A container's children, made in order from the list the attribute holds. An element
    // without "class" is a `defaultClass`; with a `shorthand`, an element may be a plain text
    // that sets that attribute of a `defaultClass`.
    template <class T, class F>
    ClassBuilder &layoutChildren(const std::string &name, const std::string &noun, const std::string &defaultClass, F adder,
                                 const std::string &shorthand = {}) {
        objectHook<T>(name, LayoutType::Children, noun, defaultClass, adder);
        last().shorthand = shorthand;
        return *this;
    }
    // A user action on instances of the class: a script verb with its arguments, how a step
    // is checked against the model, and the model's own entry point. A verb is one kind's.
    ClassBuilder &userAction(UserAction action) {
        action.kind = info_;
        for (auto &old : info_->userActions_)
            if (old.verb == action.verb) {
                old = std::move(action);
                return *this;
            }
        info_->userActions_.push_back(std::move(action));
        return *this;
    }

    // The role of a control that a label beside it names.
    ClassBuilder &takesLabel() {
        info_->takesLabel_ = true;
        return *this;
    }
    // What the kind is, in one line (the layout documentation and the tree's legend read it).
    ClassBuilder &summary(const std::string &line) {
        info_->summary_ = line;
        return *this;
    }

    // What the tree shows of an instance (" \"Start\" default"), read by the text renderer.
    template <class F>
    ClassBuilder &treeText(F describe) {
        info_->treeText_ = [describe](const Object &o) -> std::string {
            auto self = dynamic_cast<const C *>(&o);
            return self ? describe(*self) : std::string();
        };
        return *this;
    }

    // The last layout attribute registered must be present in every description of the class.
    ClassBuilder &required() {
        last().required = true;
        return *this;
    }

    const ClassInfo &info() const { return *info_; }

private:
    std::unique_ptr<LayoutAttribute> attribute(const std::string &name, LayoutType type, LayoutStage stage) {
        auto a = std::make_unique<LayoutAttribute>();
        a->name = name;
        a->type = type;
        a->stage = stage;
        a->declaredIn = info_;
        return a;
    }
    ClassBuilder &add(std::unique_ptr<LayoutAttribute> a) {
        for (auto &old : info_->layout_)
            if (old->name == a->name) {
                old = std::move(a);
                lastName_ = old->name;
                return *this;
            }
        lastName_ = a->name;
        info_->layout_.push_back(std::move(a));
        return *this;
    }
    LayoutAttribute &last() {
        for (auto &a : info_->layout_)
            if (a->name == lastName_) return *a;
        throw std::logic_error("no layout attribute registered yet");
    }
    template <class F, class Convert>
    ClassBuilder &typed(const std::string &name, LayoutType type, LayoutStage stage, F setter, Convert convert) {
        auto a = attribute(name, type, stage);
        a->set = [setter, convert](void *self, const Value &v) -> std::string {
            using R = decltype(std::invoke(setter, *static_cast<C *>(self), convert(v)));
            if constexpr (std::is_convertible_v<R, std::string>) {
                return std::invoke(setter, *static_cast<C *>(self), convert(v));
            } else {
                std::invoke(setter, *static_cast<C *>(self), convert(v));
                return {};
            }
        };
        return add(std::move(a));
    }
    template <class T, class F>
    ClassBuilder &objectHook(const std::string &name, LayoutType type, const std::string &noun, const std::string &defaultClass,
                             F setter) {
        auto a = attribute(name, type, LayoutStage::Attributes);
        a->noun = noun;
        a->defaultClass = defaultClass;
        a->accepts = [](const Object &o) { return dynamic_cast<const T *>(&o) != nullptr; };
        a->setObject = [setter](void *self, const std::shared_ptr<Object> &o) {
            std::invoke(setter, *static_cast<C *>(self), std::dynamic_pointer_cast<T>(o));
        };
        return add(std::move(a));
    }

    template <class T, class Field>
    ClassBuilder &fieldOutlet(const std::string &name, Field field) {
        info_->outlets_[name] = ClassInfo::Outlet{
            [](const std::shared_ptr<Object> &v) { return !v || static_cast<bool>(std::dynamic_pointer_cast<T>(v)); },
            [field](void *self, const std::shared_ptr<Object> &v) {
                static_cast<C *>(self)->*field = std::dynamic_pointer_cast<T>(v);
            },
            typeid(T).name()};
        return *this;
    }
    template <class T, class Method>
    ClassBuilder &senderAction(const std::string &name, Method method) {
        info_->actions_[ClassInfo::normalizedActionName(name)] = ClassInfo::Action{
            [method](void *self, const std::shared_ptr<Object> &sender) {
                (static_cast<C *>(self)->*method)(std::dynamic_pointer_cast<T>(sender));
            }};
        return *this;
    }

    ClassInfo *info_;
    std::string lastName_;
};

class ClassRegistry {
public:
    static ClassRegistry &shared();

    // Declares class C under `name`, as a subclass of the registered class Super (for a class
    // derived from vdz::ui::Object, Super defaults to Object). A class that derives from Object
    // and can be made without arguments can be named in layouts.
    template <class C, class Super = void>
    ClassBuilder<C> define(const std::string &name);

    const ClassInfo *classNamed(std::string_view name) const;
    // The class of an object: its own when registered, else the nearest registered class it
    // derives from.
    const ClassInfo *classOf(const Object &object) const;
    const ClassInfo *classForType(std::type_index type) const;
    // Object's own entry, looked up where Object is a complete type: typeid of an incomplete
    // type in a template here is accepted by some compilers only.
    const ClassInfo *objectClass() const;
    template <class T>
    const ClassInfo *classFor() const {
        return classForType(typeid(T));
    }

    // The user action of a script verb, whichever class offers it; null for an unknown verb.
    const UserAction *userActionForVerb(std::string_view verb) const;
    // Every registered user action, in the order of the classes' names.
    std::vector<const UserAction *> userActions() const;

    // Formatters a layout names by class.
    void defineFormatter(const std::string &name, std::function<std::shared_ptr<Formatter>()> make);
    std::shared_ptr<Formatter> makeFormatter(std::string_view name) const;
    bool hasFormatter(std::string_view name) const;

    // Changes whenever a class is added, so that answers remembered elsewhere can be checked.
    uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

private:
    ClassRegistry();
    ClassInfo &declare(const std::string &name, std::type_index type, const ClassInfo *super);

    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<ClassInfo>, std::less<>> byName_;
    std::unordered_map<std::type_index, ClassInfo *> byType_;
    mutable std::unordered_map<std::type_index, const ClassInfo *> resolved_;
    std::map<std::string, std::function<std::shared_ptr<Formatter>()>, std::less<>> formatters_;
    std::atomic<uint64_t> generation_{1};
};

// An instance of a registered class, whether a vdz::ui::Object or not (a layout's owner may be
// any registered class), held strongly.
class Instance {
public:
    Instance() = default;
    template <class T>
    static Instance of(const std::shared_ptr<T> &p);

    explicit operator bool() const { return static_cast<bool>(holder_); }
    const ClassInfo *classInfo() const { return class_; }
    void *self() const { return self_; }
    const std::shared_ptr<void> &holder() const { return holder_; }
    // The instance as an Object, when it is one.
    std::shared_ptr<Object> object() const { return object_; }

    bool respondsToAction(std::string_view action) const;
    // Calls the registered action; false when the class has no action of that name.
    bool performAction(std::string_view action, const std::shared_ptr<Object> &sender) const;
    // Sets a registered outlet; false when there is none of that name or the value does not fit.
    bool setOutlet(std::string_view name, const std::shared_ptr<Object> &value) const;

private:
    Instance(std::shared_ptr<void> holder, std::shared_ptr<Object> object, const ClassInfo *cls, void *self)
        : holder_(std::move(holder)), object_(std::move(object)), class_(cls), self_(self) {}
    static Instance ofObject(const std::shared_ptr<Object> &object);
    static const ClassInfo *lookup(std::type_index type);

    std::shared_ptr<void> holder_;
    std::shared_ptr<Object> object_;
    const ClassInfo *class_ = nullptr;
    void *self_ = nullptr;
    friend class WeakInstance;
};

// The same, held weakly: a target or delegate that may go away first.
class WeakInstance {
public:
    WeakInstance() = default;
    WeakInstance(const Instance &i) : holder_(i.holder_), object_(i.object_), class_(i.class_), self_(i.self_) {}
    Instance lock() const;
    bool expired() const { return holder_.expired(); }
    // Whether this refers to the instance at `self` (an Object's or any pointer to the instance).
    bool refersTo(const void *address) const;

private:
    std::weak_ptr<void> holder_;
    std::weak_ptr<Object> object_;
    const ClassInfo *class_ = nullptr;
    void *self_ = nullptr;
};

template <class T>
Instance Instance::of(const std::shared_ptr<T> &p) {
    using U = std::remove_cv_t<T>;
    if (!p) return {};
    if constexpr (std::is_base_of_v<Object, U>) {
        return ofObject(std::const_pointer_cast<U>(p));
    } else {
        U *raw = const_cast<U *>(p.get());
        const ClassInfo *cls = nullptr;
        void *self = nullptr;
        if constexpr (std::is_polymorphic_v<U>) {
            // The instance's own class, when registered: its address as that class is the
            // address of the complete object.
            if ((cls = lookup(typeid(*raw)))) self = dynamic_cast<void *>(raw);
        }
        if (!cls) {
            cls = lookup(typeid(U));
            self = raw;
        }
        return Instance(std::const_pointer_cast<U>(p), nullptr, cls, self);
    }
}

template <class C, class Super>
ClassBuilder<C> ClassRegistry::define(const std::string &name) {
    static_assert(!std::is_same_v<C, Super>, "a class is not its own superclass");
    const ClassInfo *super = nullptr;
    if constexpr (!std::is_void_v<Super>) {
        static_assert(std::is_base_of_v<Super, C>, "the superclass must be a base of the class");
        super = classForType(typeid(Super));
        if (!super) throw std::logic_error("class " + name + ": its superclass is not registered");
    } else if constexpr (std::is_base_of_v<Object, C> && !std::is_same_v<Object, C>) {
        super = objectClass();
    }
    std::lock_guard lock(mutex_);
    ClassInfo &info = declare(name, typeid(C), super);
    if constexpr (!std::is_void_v<Super>) {
        info.toSuper_ = [](void *self) -> void * { return static_cast<Super *>(static_cast<C *>(self)); };
    } else if constexpr (std::is_base_of_v<Object, C> && !std::is_same_v<Object, C>) {
        info.toSuper_ = [](void *self) -> void * { return static_cast<Object *>(static_cast<C *>(self)); };
    }
    if constexpr (std::is_base_of_v<Object, C>) {
        info.fromObject_ = [](Object *o) -> void * { return dynamic_cast<C *>(o); };
        if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>)
            info.make_ = [] { return std::shared_ptr<Object>(std::make_shared<C>()); };
    }
    return ClassBuilder<C>(info);
}

}  // namespace vdz::ui
