/*
 * Carries out key-value coding, observation and bindings on top of the class registry. A key is
 * looked up in the object's ClassInfo, whose accessor reads or writes the field; a write is
 * bracketed by willChangeValueForKey and didChangeValueForKey, which call the key's listeners and,
 * for followed objects, the front ends. A binding is an observation on another object whose
 * callback sets a key here, and pushBindingValue carries an edit back the other way. Observation
 * records and bindings belong to the object and are cancelled in its destructor.
 */
#include "platform/ui/Object.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

#include "platform/system/System.h"
#include "platform/ui/ModelEvents.h"
#include "platform/ui/Observation.h"
#include "platform/ui/RunLoop.h"

namespace vdz::ui {



namespace {

std::string demangledName(const std::type_info &type) {
    int status = 0;
    char *raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && raw ? raw : type.name();
    std::free(raw);
    // Without namespaces and template arguments.
    if (auto lt = name.find('<'); lt != std::string::npos) name.resize(lt);
    // The template arguments must be gone by now, or the last "::" could be one inside them:
    // "a::Box<b::Item>" is first cut to "a::Box" and then to "Box".
    if (auto colon = name.rfind("::"); colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// "a.b.c" gives "a" and "b.c". Without a dot the second part is empty, which is what ends the loop
// in valueForKeyPath.
std::pair<std::string, std::string> splitFirst(const std::string &path) {
    auto dot = path.find('.');
    if (dot == std::string::npos) return {path, {}};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

// One step of a key path after the first. "@count" is tested before the list branch, so it
// measures the list itself instead of being asked of each element. Lists inside lists recurse and
// keep their nesting; a value that is neither object nor list gives a null value.
Value valueOfKey(const Value &v, const std::string &key) {
    if (key == "@count") return Value(static_cast<int64_t>(v.listValue().size()));
    if (auto o = v.objectValue()) return o->valueForKey(key);
    if (v.isList()) {
        Value::List out;
        out.reserve(v.listValue().size());
        for (const auto &e : v.listValue()) out.push_back(valueOfKey(e, key));
        return Value(std::move(out));
    }
    return Value();
}

}  // namespace

Object::Object() = default;

Object::~Object() {
    // Observations rooted here are held weakly and may outlive this object, so those still alive
    // are told before it goes.
    for (auto &w : rooted_)
        if (auto o = w.lock()) o->rootWillGo();
    for (auto &r : observers_)
        if (r.observation) r.observation->cancel();
    // The binding callbacks hold this object's bare address, so none may stay registered with the
    // bound object after this point.
    if (bindings_)
        for (auto &[name, b] : *bindings_)
            if (b.observation) b.observation->cancel();
}

void Object::lookUpClass() const {
    ClassRegistry &registry = ClassRegistry::shared();
    const std::type_info *type = &typeid(*this);
    // Read before the lookups: if the registry changes in between, the older number is stored and
    // the next call asks again. A null answer is remembered too, until the generation moves on.
    uint64_t generation = registry.generation();
    // The dynamic type is part of the check: during construction and destruction the object
    // is of its base classes' types.
    if (type == cachedType_ && generation == cachedGeneration_) return;
    cachedClass_ = registry.classOf(*this);
    cachedExactClass_ = registry.classForType(*type);
    cachedType_ = type;
    cachedGeneration_ = generation;
}

const ClassInfo *Object::classInfo() const {
    lookUpClass();
    return cachedClass_;
}

std::string Object::className() const {
    lookUpClass();
    if (cachedExactClass_) return cachedExactClass_->name();
    return demangledName(typeid(*this));
}

bool Object::isKindOfClassNamed(std::string_view name) const {
    // Compared by name first, so an object of an unregistered class still matches its own C++
    // name.
    if (className() == name) return true;
    const ClassInfo *wanted = ClassRegistry::shared().classNamed(name);
    const ClassInfo *mine = classInfo();
    return wanted && mine && mine->isSubclassOf(wanted);
}

bool Object::respondsToSelector(std::string_view selector) const {
    const ClassInfo *cls = classInfo();
    if (!cls) return false;
    // The length test leaves at least one letter for the key, and the search for another colon
    // keeps "setValue:forKey:" from passing as a setter. "setTitle:" has 9 characters, so 5 are
    // taken from position 3, "Title", and lowered to "title". A key that cannot be set falls
    // through to the action lookup.
    if (selector.size() > 4 && selector.substr(0, 3) == "set" && selector.back() == ':' &&
        selector.substr(0, selector.size() - 1).find(':') == std::string_view::npos) {
        std::string key(selector.substr(3, selector.size() - 4));
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
        const ClassInfo::Property *p = cls->property(key);
        if (p && p->set) return true;
    }
    if (selector.find(':') == std::string_view::npos && cls->property(selector)) return true;
    return cls->action(selector) != nullptr;
}

Value Object::valueForKey(const std::string &key) const {
    if (const ClassInfo *cls = classInfo()) {
        const ClassInfo *declaredIn = nullptr;
        // The accessor takes an untyped address, so it must be given that of the part of the
        // object belonging to the class that declared the property, which can differ from the
        // object's own address.
        if (const ClassInfo::Property *p = cls->property(key, &declaredIn))
            return p->get(cls->upcast(cls->selfOf(*this), declaredIn));
    }
    // Reached only when no property is registered as "self". The lock gives a null pointer, where
    // shared_from_this would throw, for an object that no shared_ptr owns.
    if (key == "self") return Value(std::const_pointer_cast<Object>(weak_from_this().lock()));
    return valueForUndefinedKey(key);
}

void Object::setValue_forKey(const Value &value, const std::string &key) {
    const ClassInfo *cls = classInfo();
    const ClassInfo *declaredIn = nullptr;
    const ClassInfo::Property *p = cls ? cls->property(key, &declaredIn) : nullptr;
    // A read-only property is treated like an unknown key.
    if (!p || !p->set) {
        setValue_forUndefinedKey(value, key);
        return;
    }
    void *self = cls->upcast(cls->selfOf(*this), declaredIn);
    // Such a setter announces the change itself; bracketing it here as well would tell the
    // observers twice.
    if (p->notification == Notification::BySetter) {
        p->set(self, value);
        return;
    }
    willChangeValueForKey(key);
    p->set(self, value);
    didChangeValueForKey(key);
}

bool Object::hasKey(std::string_view key) const {
    const ClassInfo *cls = classInfo();
    return cls && cls->property(key);
}

Value Object::valueForUndefinedKey(const std::string &key) const {
    vdz::system::log("valueForKey: the class " + className() + " has no key \"" + key + "\"");
    return Value();
}

void Object::setValue_forUndefinedKey(const Value &, const std::string &key) {
    vdz::system::log("setValue:forKey: the class " + className() + " has no settable key \"" + key + "\"");
}

// With three rows, "arrangedObjects.name.@count" reads the list, turns it into three names and
// then answers 3.
Value Object::valueForKeyPath(const std::string &keyPath) const {
    auto [first, rest] = splitFirst(keyPath);
    Value v = valueForKey(first);
    while (!rest.empty()) {
        auto [key, more] = splitFirst(rest);
        v = valueOfKey(v, key);
        rest = more;
    }
    return v;
}

void Object::setValue_forKeyPath(const Value &value, const std::string &keyPath) {
    auto dot = keyPath.rfind('.');
    if (dot == std::string::npos) {
        setValue_forKey(value, keyPath);
        return;
    }
    // Everything before the last dot is read and the last key is set on the result: "a.b.c" reads
    // "a.b" and sets "c". When the result is a list, each element that is an object gets the same
    // value and the others are skipped.
    Value target = valueForKeyPath(keyPath.substr(0, dot));
    std::string key = keyPath.substr(dot + 1);
    if (auto o = target.objectValue()) {
        o->setValue_forKey(value, key);
    } else {
        for (const auto &e : target.listValue())
            if (auto eo = e.objectValue()) eo->setValue_forKey(value, key);
    }
}

void Object::addListener(const std::string &key, const std::shared_ptr<KeyListener> &listener) {
    listeners_[key].push_back(listener);
}

void Object::removeListener(const std::string &key, const KeyListener *listener) {
    auto it = listeners_.find(key);
    if (it == listeners_.end()) return;
    auto &list = it->second;
    // Listeners that have died are swept out along with the one asked for.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<KeyListener> &w) {
                                  auto l = w.lock();
                                  return !l || l.get() == listener;
                              }),
               list.end());
    // An empty entry would make didChangeValueForKey treat the key as observed and check the
    // thread for nobody.
    if (list.empty()) listeners_.erase(it);
}

void Object::addRooted(const std::shared_ptr<Observation> &observation) {
    // Expired entries are swept only once 16 have gathered, which keeps the list from growing with
    // every short-lived observation while small lists skip the scan.
    if (rooted_.size() >= 16)
        rooted_.erase(std::remove_if(rooted_.begin(), rooted_.end(), [](const auto &w) { return w.expired(); }),
                      rooted_.end());
    rooted_.push_back(observation);
}

namespace {
// Takes strong references before anyone is called, so a callback may add or remove listeners, or
// drop another one, without upsetting the round in progress.
std::vector<std::shared_ptr<KeyListener>> liveListeners(std::vector<std::weak_ptr<KeyListener>> &list) {
    std::vector<std::shared_ptr<KeyListener>> out;
    out.reserve(list.size());
    for (auto &w : list)
        if (auto l = w.lock()) out.push_back(std::move(l));
    return out;
}
}  // namespace

namespace {

// Debug builds check the thread rule (Object.h) where a change has someone to tell.
void checkMainThread([[maybe_unused]] const Object &object, [[maybe_unused]] const std::string &key) {
#ifndef NDEBUG
    if (RunLoop::main().isMainThread()) return;
    std::fprintf(stderr, "vdz::ui: %s changed \"%s\" off the main thread while it is observed or shown\n",
                 object.className().c_str(), key.c_str());
    std::abort();
#endif
}

}  // namespace

void Object::willChangeValueForKey(const std::string &key) {
    auto it = listeners_.find(key);
    if (it == listeners_.end()) return;
    checkMainThread(*this, key);
    for (auto &l : liveListeners(it->second)) l->keyWillChange(*this, key);
}

void Object::didChangeValueForKey(const std::string &key) {
    if (followed_ || listeners_.count(key)) checkMainThread(*this, key);
    if (auto it = listeners_.find(key); it != listeners_.end())
        for (auto &l : liveListeners(it->second)) l->keyDidChange(*this, key);
    // Front ends come after the key's own listeners and hear only of the finished change;
    // willChangeValueForKey does not tell them.
    if (followed_) notifyFrontEndsOfChange(*this, key);
}

void Object::addObserver_forKeyPath_options_context(const std::shared_ptr<Object> &observer, const std::string &keyPath,
                                                    KeyValueObservingOptions options, void *context) {
    if (!observer) return;
    std::weak_ptr<Object> weakObserver = observer;
    // A bare address is enough because the registration is kept in this object's observers_ and
    // cancelled by its destructor.
    Object *receiver = this;
    auto callback = [weakObserver, keyPath, receiver, context](const KeyValueChange &change) {
        if (auto o = weakObserver.lock()) o->observeValueForKeyPath_ofObject_change_context(keyPath, receiver, change, context);
    };
    auto observation = Observation::make(*this, keyPath, options, callback);
    // The address is stored beside the weak pointer so that removal can match an observer by
    // address alone, without locking it.
    observers_.push_back(ObserverRecord{observer.get(), weakObserver, keyPath, context, observation});
    // The initial message is sent at once, after the record is stored, so the observer can already
    // remove itself from inside it. It carries a value only if the new value was asked for too.
    if (options & KeyValueObservingOptionInitial) {
        KeyValueChange change;
        if (options & KeyValueObservingOptionNew) change.newValue = valueForKeyPath(keyPath);
        callback(change);
    }
}

void Object::removeObserver_forKeyPath(const Object *observer, const std::string &keyPath) {
    // The most recent registration goes first, as the platform does.
    for (auto it = observers_.rbegin(); it != observers_.rend(); ++it) {
        if (it->observerAddress == observer && it->keyPath == keyPath) {
            it->observation->cancel();
            // A reverse iterator's base() lies one past its element, hence the step. With three
            // records and a match on the last, base() is index 3 and next(it).base() is index 2,
            // the match itself.
            observers_.erase(std::next(it).base());
            return;
        }
    }
}

// Matching the context as well lets registrations of one observer for the same path be ended
// separately.
void Object::removeObserver_forKeyPath_context(const Object *observer, const std::string &keyPath, void *context) {
    for (auto it = observers_.rbegin(); it != observers_.rend(); ++it) {
        if (it->observerAddress == observer && it->keyPath == keyPath && it->context == context) {
            it->observation->cancel();
            observers_.erase(std::next(it).base());
            return;
        }
    }
}

void Object::observeValueForKeyPath_ofObject_change_context(const std::string &, Object *, const KeyValueChange &,
                                                            void *) {}

std::vector<std::string> Object::keyPathsForValuesAffectingValueForKey(const std::string &key) const {
    const ClassInfo *cls = classInfo();
    return cls ? cls->dependenciesForKey(key) : std::vector<std::string>{};
}

std::shared_ptr<Observation> Object::observeKeyPath(const std::string &keyPath,
                                                    std::function<void(const KeyValueChange &)> callback,
                                                    KeyValueObservingOptions options) {
    // The new value is always asked for, since callbacks such as those of bindings pass no options
    // and still read change.newValue.
    return Observation::make(*this, keyPath, options | KeyValueObservingOptionNew, std::move(callback));
}

void Object::bind_toObject_withKeyPath(const std::string &binding, const std::shared_ptr<Object> &object,
                                       const std::string &boundPath) {
    // Binding a name again replaces the old binding, and binding it to null just removes it.
    unbind(binding);
    if (!object) return;
    if (!bindings_) bindings_ = std::make_unique<std::map<std::string, BindingRecord>>();
    bool negate = !boundPath.empty() && boundPath[0] == '!';
    std::string keyPath = negate ? boundPath.substr(1) : boundPath;
    // The registration lives in this object's binding record and is cancelled when the
    // object goes, so the callback may reach the object by its address.
    Object *self = this;
    auto observation = object->observeKeyPath(keyPath, [self, binding, negate](const KeyValueChange &change) {
        self->applyBindingValue(binding, negate ? Value(!change.newValue.boolValue()) : change.newValue);
    });
    (*bindings_)[binding] = BindingRecord{object, keyPath, observation, negate};
    // The observation reports only later changes, so the present value is fetched and applied by
    // hand, negated in the same way.
    Value initial = object->valueForKeyPath(keyPath);
    applyBindingValue(binding, negate ? Value(!initial.boolValue()) : initial);
}

void Object::unbind(const std::string &binding) {
    if (!bindings_) return;
    auto it = bindings_->find(binding);
    if (it == bindings_->end()) return;
    if (it->second.observation) it->second.observation->cancel();
    bindings_->erase(it);
}

// Stays true after the bound object has gone, because the record remains; boundObjectForBinding
// then answers null.
bool Object::isBound(const std::string &binding) const { return bindings_ && bindings_->count(binding); }

std::shared_ptr<Object> Object::boundObjectForBinding(const std::string &binding) const {
    if (!bindings_) return nullptr;
    auto it = bindings_->find(binding);
    return it == bindings_->end() ? nullptr : it->second.object.lock();
}

std::string Object::boundKeyPathForBinding(const std::string &binding) const {
    if (!bindings_) return {};
    auto it = bindings_->find(binding);
    if (it == bindings_->end()) return {};
    // The "!" is put back, so the result can be handed to bind_toObject_withKeyPath again.
    return (it->second.negate ? "!" : "") + it->second.keyPath;
}

bool Object::acceptsBinding(std::string_view binding) const {
    const ClassInfo *cls = classInfo();
    const ClassInfo::Property *p = cls ? cls->property(binding) : nullptr;
    return p && p->set;
}

void Object::applyBindingValue(const std::string &binding, const Value &value) {
    // Names that are no key of the object are dropped silently here, without the log line of
    // setValue_forUndefinedKey.
    if (hasKey(binding)) setValue_forKey(value, binding);
}

void Object::pushBindingValue(const std::string &binding, const Value &value) {
    if (!bindings_) return;
    auto it = bindings_->find(binding);
    if (it == bindings_->end()) return;
    auto object = it->second.object.lock();
    if (!object) return;
    // Copied because the set below can run code that unbinds this name, which would destroy the
    // record holding the path.
    std::string keyPath = it->second.keyPath;
    // Negation is its own inverse: with "!hidden", a control turned to true writes false to
    // "hidden".
    object->setValue_forKeyPath(it->second.negate ? Value(!value.boolValue()) : value, keyPath);
}

Value Object::currentBoundValue(const std::string &binding) const {
    if (!bindings_) return Value();
    auto it = bindings_->find(binding);
    if (it == bindings_->end()) return Value();
    auto object = it->second.object.lock();
    // A lost object gives a null value even for a negated binding, not true.
    if (!object) return Value();
    Value v = object->valueForKeyPath(it->second.keyPath);
    return it->second.negate ? Value(!v.boolValue()) : v;
}

void Object::awakeFromNib() {}

}  // namespace vdz::ui
