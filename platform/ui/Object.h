#pragma once
// The root object of the toolkit: key-value coding over registered properties, key-value
// observation with dependent keys and key paths through objects and lists, and bindings.
// Objects are made with std::make_shared (they use shared_from_this), except the rows a list
// borrows (Value.h), which have no shared_ptr of their own: sharedAs and shared_from_this are
// not for them. An object holds its observations and bindings, while the observers and the
// objects bound to are held weakly, so a cycle of observation keeps nothing alive.
//
// Threads, the rule for the whole toolkit (this header states it; the others refer to it):
// - The main thread is the run loop's (RunLoop.h: the thread that loads this library). Every object that is
//   observed, bound, shown in a window or reached by a front end or a script is changed,
//   observed, bound and told of changes on it only; work from other threads reaches it through
//   RunLoop::post. Debug builds check it at every change that has someone to tell.
// - An object that nothing observes, binds or shows yet may be made and filled on another
//   thread and handed to the main thread whole, through the run loop or a join (the rows of a
//   load: AddressBookRow values, the lists and arrangements made of them).
// - An object that nothing on the main thread reaches any more may be freed on another thread
//   (the picker lets go of replaced rows on a thread of its own). Reference counts are atomic,
//   so a row the main thread still holds stays alive; nothing else of it may be touched there.
// - The class registry may be asked from any thread (it locks).
// scripts/tsan runs the tests whose code uses threads under ThreadSanitizer with these checks on.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ui/ClassRegistry.h"
#include "platform/ui/Value.h"

namespace vdz::ui {

using KeyValueObservingOptions = unsigned;
constexpr KeyValueObservingOptions KeyValueObservingOptionNew = 0x01;
constexpr KeyValueObservingOptions KeyValueObservingOptionOld = 0x02;
constexpr KeyValueObservingOptions KeyValueObservingOptionInitial = 0x04;
constexpr KeyValueObservingOptions KeyValueObservingOptionPrior = 0x08;

enum class KeyValueChangeKind { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

// What an observer is told. newValue and oldValue are filled when the options asked for them.
struct KeyValueChange {
    KeyValueChangeKind kind = KeyValueChangeKind::Setting;
    Value newValue;
    Value oldValue;
    bool isPrior = false;  // sent before the change (KeyValueObservingOptionPrior)
};

// A registration made by observeKeyPath; dropping the handle ends it.
class Observation;
class KeyListener;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object();
    virtual ~Object();
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    // The registered name of the object's own class; for a class not registered, its C++ name
    // without namespaces. A subclass reports its own name, never its base's.
    std::string className() const;
    const ClassInfo *classInfo() const;
    bool isKindOfClassNamed(std::string_view name) const;
    // "setTitle:" answers whether the key "title" can be set, "title" whether it can be read,
    // any other name whether it is a registered action.
    bool respondsToSelector(std::string_view selector) const;

    // Key-value coding.
    virtual Value valueForKey(const std::string &key) const;
    // Sets through the registered property and tells the observers.
    virtual void setValue_forKey(const Value &value, const std::string &key);
    // Key paths go through objects ("controller.canAddAddress") and lists, whose elements each
    // give their value ("arrangedObjects.name" is the list of names); "@count" of a list is its
    // length.
    Value valueForKeyPath(const std::string &keyPath) const;
    void setValue_forKeyPath(const Value &value, const std::string &keyPath);
    virtual Value valueForUndefinedKey(const std::string &key) const;
    virtual void setValue_forUndefinedKey(const Value &value, const std::string &key);
    // Whether the key is known to the object (registered or, for dictionaries, any key).
    virtual bool hasKey(std::string_view key) const;

    // Brackets a change made outside setValue_forKey; calls nest and must pair.
    void willChangeValueForKey(const std::string &key);
    void didChangeValueForKey(const std::string &key);

    // Key-value observation. The observer is held weakly; `object` in the callback is the
    // receiver of addObserver.
    void addObserver_forKeyPath_options_context(const std::shared_ptr<Object> &observer, const std::string &keyPath,
                                                KeyValueObservingOptions options, void *context);
    void removeObserver_forKeyPath(const Object *observer, const std::string &keyPath);
    void removeObserver_forKeyPath_context(const Object *observer, const std::string &keyPath, void *context);
    virtual void observeValueForKeyPath_ofObject_change_context(const std::string &keyPath, Object *object,
                                                                const KeyValueChange &change, void *context);

    // The key paths whose change is also a change of `key`. The default answers what the
    // class and its superclasses declared in the registry; a class may override it (adding to
    // what the base class answers).
    virtual std::vector<std::string> keyPathsForValuesAffectingValueForKey(const std::string &key) const;

    // The toolkit's own form of observation, for bindings and front ends.
    [[nodiscard]] std::shared_ptr<Observation> observeKeyPath(const std::string &keyPath,
                                                              std::function<void(const KeyValueChange &)> callback,
                                                              KeyValueObservingOptions options = 0);

    // Bindings: `binding` of this object follows `keyPath` of `object`, and where the object
    // edits (a control the user changes) the new value goes back to the key path. The object
    // bound to is held weakly. The default binding of a name is the key of that name; views
    // add their own ("value", "enabled", "hidden", "content", ...). A key path written
    // "!path" binds the negated truth value.
    void bind_toObject_withKeyPath(const std::string &binding, const std::shared_ptr<Object> &object,
                                   const std::string &keyPath);
    void unbind(const std::string &binding);
    bool isBound(const std::string &binding) const;
    // The object and key path a binding follows.
    std::shared_ptr<Object> boundObjectForBinding(const std::string &binding) const;
    std::string boundKeyPathForBinding(const std::string &binding) const;
    // Whether the object understands the binding name.
    virtual bool acceptsBinding(std::string_view binding) const;

    // Told once the layout that made the object has connected everything.
    virtual void awakeFromNib();

    template <class T>
    std::shared_ptr<T> sharedAs() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }

protected:
    // A bound value arrived from the model (binding name, value).
    virtual void applyBindingValue(const std::string &binding, const Value &value);
    // The user changed what a binding shows: hand the value to the bound key path.
    void pushBindingValue(const std::string &binding, const Value &value);
    // What the bound key path holds now (null when the binding is not made).
    Value currentBoundValue(const std::string &binding) const;
    // Sets a field of the object and announces the change of its key.
    template <class T, class U>
    void changeValueForKey(const std::string &key, T &field, U &&value) {
        willChangeValueForKey(key);
        field = std::forward<U>(value);
        didChangeValueForKey(key);
    }
    // Front ends follow every change of objects marked so (views, windows and their parts).
    void setFollowedByFrontEnds(bool followed) { followed_ = followed; }

private:
    friend class Observation;
    void addListener(const std::string &key, const std::shared_ptr<KeyListener> &listener);
    void removeListener(const std::string &key, const KeyListener *listener);
    void addRooted(const std::shared_ptr<Observation> &observation);

    struct ObserverRecord {
        const Object *observerAddress;
        std::weak_ptr<Object> observer;
        std::string keyPath;
        void *context;
        std::shared_ptr<Observation> observation;
    };
    struct BindingRecord {
        std::weak_ptr<Object> object;
        std::string keyPath;
        std::shared_ptr<Observation> observation;
        bool negate = false;
    };

    std::unordered_map<std::string, std::vector<std::weak_ptr<KeyListener>>> listeners_;
    std::vector<ObserverRecord> observers_;
    std::vector<std::weak_ptr<Observation>> rooted_;  // registrations whose root this is
    std::unique_ptr<std::map<std::string, BindingRecord>> bindings_;
    bool followed_ = false;
    // The registry's answers for this object's class, remembered for the class and registry
    // generation they were asked for (the main thread asks on every key).
    void lookUpClass() const;
    mutable const std::type_info *cachedType_ = nullptr;
    mutable uint64_t cachedGeneration_ = 0;
    mutable const ClassInfo *cachedClass_ = nullptr;
    mutable const ClassInfo *cachedExactClass_ = nullptr;
};

}  // namespace vdz::ui
