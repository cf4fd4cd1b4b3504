/*
 * Keeps the table of registered classes and answers questions about them by name, by C++ type or
 * by object. Each ClassInfo links to its superclass, and its look-ups walk that chain from the
 * class upwards, mostly stopping at the nearest declaration. Instance and WeakInstance pair an
 * object with its ClassInfo and an untyped pointer; before calling an action or outlet they
 * convert that pointer to the class that declared the entry. ClassRegistry's look-ups hold its
 * mutex, while those inside ClassInfo take no lock.
 */
#include "platform/ui/ClassRegistry.h"

#include "platform/ui/Object.h"

namespace vdz::ui {

void registerToolkitClasses(ClassRegistry &registry);

bool ClassInfo::isSubclassOf(const ClassInfo *other) const {
    for (const ClassInfo *c = this; c; c = c->super_)
        if (c == other) return true;
    return false;
}

std::shared_ptr<Object> ClassInfo::makeInstance() const { return make_ ? make_() : nullptr; }

// The entry of `key` in this class or the nearest superclass that declares it.
template <class Entry, class Map>
const Entry *ClassInfo::findUp(Map ClassInfo::*map, std::string_view key, const ClassInfo **declaredIn) const {
    for (const ClassInfo *c = this; c; c = c->super_) {
        const Map &m = c->*map;
        if (auto it = m.find(key); it != m.end()) {
            // Callers that invoke the entry need this class: its functions cast the untyped
            // pointer to the declaring class, so the pointer must first go through upcast.
            if (declaredIn) *declaredIn = c;
            return &it->second;
        }
    }
    return nullptr;
}

bool ClassInfo::takesLabel() const {
    for (const ClassInfo *c = this; c; c = c->super_)
        if (c->takesLabel_) return true;
    return false;
}

const std::string &ClassInfo::summary() const {
    // Static because the method answers a reference, which must outlive the call even when no
    // class in the chain has a summary.
    static const std::string none;
    for (const ClassInfo *c = this; c; c = c->super_)
        if (!c->summary_.empty()) return c->summary_;
    return none;
}

std::string ClassInfo::treeText(const Object &object) const {
    // The nearest function replaces those of the superclasses, even when it answers an empty text;
    // the texts are not joined.
    for (const ClassInfo *c = this; c; c = c->super_)
        if (c->treeText_) return c->treeText_(object);
    return {};
}

const ClassInfo::Property *ClassInfo::property(std::string_view key, const ClassInfo **declaredIn) const {
    return findUp<Property>(&ClassInfo::properties_, key, declaredIn);
}

const ClassInfo::Outlet *ClassInfo::outlet(std::string_view name, const ClassInfo **declaredIn) const {
    return findUp<Outlet>(&ClassInfo::outlets_, name, declaredIn);
}

const ClassInfo::Action *ClassInfo::action(std::string_view name, const ClassInfo **declaredIn) const {
    // The builder stores actions under the normalized name, so the look-up must normalize in the
    // same way or selectors with colons would not be found.
    return findUp<Action>(&ClassInfo::actions_, normalizedActionName(name), declaredIn);
}

std::vector<std::string> ClassInfo::dependenciesForKey(std::string_view key) const {
    // Unlike a property, a dependency does not hide the superclass's: the lists are joined,
    // nearest class first, and a path declared twice appears twice.
    std::vector<std::string> out;
    for (const ClassInfo *c = this; c; c = c->super_)
        if (auto it = c->dependencies_.find(key); it != c->dependencies_.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    return out;
}

std::vector<std::string> ClassInfo::propertyKeys() const {
    std::vector<std::string> out;
    // A key that a subclass declares again is listed once for each class declaring it.
    for (const ClassInfo *c = this; c; c = c->super_)
        for (const auto &[k, p] : c->properties_) out.push_back(k);
    return out;
}

std::vector<std::string> ClassInfo::outletNames() const {
    std::vector<std::string> out;
    for (const ClassInfo *c = this; c; c = c->super_)
        for (const auto &[k, p] : c->outlets_) out.push_back(k);
    return out;
}

std::vector<std::string> ClassInfo::actionNames() const {
    std::vector<std::string> out;
    for (const ClassInfo *c = this; c; c = c->super_)
        for (const auto &[k, p] : c->actions_) out.push_back(k);
    return out;
}

const LayoutAttribute *ClassInfo::layoutAttribute(std::string_view name) const {
    for (const ClassInfo *c = this; c; c = c->super_)
        for (const auto &a : c->layout_)
            if (a->name == name) return a.get();
    return nullptr;
}

std::vector<const LayoutAttribute *> ClassInfo::layoutAttributes() const {
    std::vector<const ClassInfo *> chain;
    for (const ClassInfo *c = this; c; c = c->super_) chain.push_back(c);
    std::vector<const LayoutAttribute *> out;
    for (auto c = chain.rbegin(); c != chain.rend(); ++c)
        for (const auto &a : (*c)->layout_)
            if (layoutAttribute(a->name) == a.get()) out.push_back(a.get());
    return out;
}

// Converts one superclass at a time, because with multiple inheritance a base may lie at another
// address than the object. Answers null when self is null or the ancestor is not in the chain.
void *ClassInfo::upcast(void *self, const ClassInfo *ancestor) const {
    const ClassInfo *c = this;
    while (c && c != ancestor && self) {
        if (!c->toSuper_) return nullptr;
        self = c->toSuper_(self);
        c = c->super_;
    }
    return c == ancestor ? self : nullptr;
}

const void *ClassInfo::upcast(const void *self, const ClassInfo *ancestor) const {
    // Dropping const is sound here because the toSuper_ functions cast the pointer and write
    // nothing.
    return upcast(const_cast<void *>(self), ancestor);
}

std::string ClassInfo::normalizedActionName(std::string_view name) {
    std::string out(name);
    // Only one trailing colon is removed and the others become underscores: "a:b:" turns into
    // "a_b" and "addAddressInfo:" into "addAddressInfo".
    if (!out.empty() && out.back() == ':') out.pop_back();
    for (char &c : out)
        if (c == ':') c = '_';
    return out;
}

ClassRegistry::ClassRegistry() = default;

ClassRegistry &ClassRegistry::shared() {
    // Never destroyed: objects may still be released after static destruction began.
    static ClassRegistry *registry = [] {
        auto *r = new ClassRegistry();
        // The registration has to use the reference it is given: calling shared() from inside
        // would enter this static's initialization again.
        registerToolkitClasses(*r);
        return r;
    }();
    return *registry;
}

ClassInfo &ClassRegistry::declare(const std::string &name, std::type_index type, const ClassInfo *super) {
    // define already holds this lock when it calls here, which is why the mutex is recursive.
    std::lock_guard lock(mutex_);
    if (auto it = byType_.find(type); it != byType_.end()) {
        if (it->second->name_ != name)
            throw std::logic_error("class registered as " + it->second->name_ + " cannot be registered again as " + name);
        // A repeated definition gets the existing entry to extend; its superclass and depth stay
        // as first declared.
        return *it->second;
    }
    // Both checks come before anything is stored, so a throw leaves the maps as they were.
    if (byName_.count(name)) throw std::logic_error("two classes registered under the name " + name);
    auto info = std::make_unique<ClassInfo>();
    info->name_ = name;
    info->super_ = super;
    info->depth_ = super ? super->depth_ + 1 : 0;
    // Taken before the move below empties info. The entry itself stays on the heap at this address
    // however the maps grow.
    ClassInfo *raw = info.get();
    byName_[name] = std::move(info);
    byType_[type] = raw;
    // The new class may be a nearer match for an unregistered subclass resolved earlier, so the
    // remembered answers are dropped.
    resolved_.clear();
    generation_.fetch_add(1, std::memory_order_acq_rel);
    return *raw;
}

const ClassInfo *ClassRegistry::classNamed(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

const ClassInfo *ClassRegistry::classForType(std::type_index type) const {
    std::lock_guard lock(mutex_);
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

const ClassInfo *ClassRegistry::objectClass() const { return classForType(typeid(Object)); }

const ClassInfo *ClassRegistry::classOf(const Object &object) const {
    std::type_index type = typeid(object);
    std::lock_guard lock(mutex_);
    if (auto it = byType_.find(type); it != byType_.end()) return it->second;
    if (auto it = resolved_.find(type); it != resolved_.end()) return it->second;
    // An unregistered subclass: the deepest registered class it derives from.
    const ClassInfo *best = nullptr;
    // Depth counts the steps from the root, so among matching classes at depths 1 and 2 the one at
    // 2 wins. On equal depth the first by name stays.
    for (const auto &[n, info] : byName_)
        if (info->isObjectClass() && info->isInstance(object) && (!best || info->depth_ > best->depth_))
            best = info.get();
    // A null answer is remembered too, which saves repeating the scan until the next class is
    // declared.
    resolved_[type] = best;
    return best;
}

void ClassRegistry::defineFormatter(const std::string &name, std::function<std::shared_ptr<Formatter>()> make) {
    std::lock_guard lock(mutex_);
    formatters_[name] = std::move(make);
}

std::shared_ptr<Formatter> ClassRegistry::makeFormatter(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = formatters_.find(name);
    // The factory runs with the lock held; the recursive mutex lets it call the registry on the
    // same thread.
    return it == formatters_.end() ? nullptr : it->second();
}

bool ClassRegistry::hasFormatter(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return formatters_.find(name) != formatters_.end();
}

const UserAction *ClassRegistry::userActionForVerb(std::string_view verb) const {
    std::lock_guard lock(mutex_);
    for (const auto &[name, info] : byName_)
        for (const auto &a : info->userActions_)
            if (a.verb == verb) return &a;
    return nullptr;
}

std::vector<const UserAction *> ClassRegistry::userActions() const {
    std::lock_guard lock(mutex_);
    std::vector<const UserAction *> out;
    for (const auto &[name, info] : byName_)
        for (const auto &a : info->userActions_) out.push_back(&a);
    return out;
}

const ClassInfo *Instance::lookup(std::type_index type) { return ClassRegistry::shared().classForType(type); }

Instance Instance::ofObject(const std::shared_ptr<Object> &object) {
    if (!object) return {};
    const ClassInfo *cls = ClassRegistry::shared().classOf(*object);
    // Without a registered class the instance still holds the object, but actions and outlets then
    // answer false.
    void *self = cls ? cls->selfOf(*object) : nullptr;
    return Instance(object, object, cls, self);
}

bool Instance::respondsToAction(std::string_view action) const {
    return class_ && class_->action(action) != nullptr;
}

bool Instance::performAction(std::string_view action, const std::shared_ptr<Object> &sender) const {
    if (!holder_ || !class_) return false;
    const ClassInfo *declaredIn = nullptr;
    const ClassInfo::Action *a = class_->action(action, &declaredIn);
    if (!a) return false;
    void *self = class_->upcast(self_, declaredIn);
    if (!self) return false;
    // The target stays alive through its own action, whatever the action releases.
    auto keep = holder_;
    a->invoke(self, sender);
    return true;
}

bool Instance::setOutlet(std::string_view name, const std::shared_ptr<Object> &value) const {
    if (!holder_ || !class_) return false;
    const ClassInfo *declaredIn = nullptr;
    const ClassInfo::Outlet *o = class_->outlet(name, &declaredIn);
    // A null value is accepted by outlets made from fields and clears them; an object of the wrong
    // type is refused before the field is touched.
    if (!o || !o->accepts(value)) return false;
    void *self = class_->upcast(self_, declaredIn);
    if (!self) return false;
    o->connect(self, value);
    return true;
}

Instance WeakInstance::lock() const {
    // Locking the holder first keeps the instance alive while the rest is put together. object_
    // gives null for an instance that is not an Object.
    auto holder = holder_.lock();
    if (!holder) return {};
    return Instance(std::move(holder), object_.lock(), class_, self_);
}

bool WeakInstance::refersTo(const void *address) const {
    // Once the instance is gone its address may be used again by another object, so expiry is
    // checked before comparing.
    if (holder_.expired()) return false;
    if (address == self_) return true;
    // The address as an Object can differ from self_, which is the address as the registered
    // class, so both are compared.
    auto o = object_.lock();
    return o && o.get() == address;
}

}  // namespace vdz::ui
