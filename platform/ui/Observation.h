#pragma once
// The registration behind key-value observation and bindings: follows a key path from a root
// object through the objects (and list elements) on its way, re-follows it when an object on
// the way changes, and treats a change of a declared dependency as a change of the key.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Object.h"

namespace vdz::ui {

class KeyListener {
public:
    virtual ~KeyListener() = default;
    virtual void keyWillChange(Object &object, const std::string &key) = 0;
    virtual void keyDidChange(Object &object, const std::string &key) = 0;
};

class Observation : public KeyListener, public std::enable_shared_from_this<Observation> {
public:
    using Callback = std::function<void(const KeyValueChange &)>;
    static std::shared_ptr<Observation> make(Object &root, const std::string &keyPath, KeyValueObservingOptions options,
                                             Callback callback);
    ~Observation() override;

    // Ends the registration; no callback follows, not even one already under way.
    void cancel();
    const std::string &keyPath() const { return keyPath_; }
    // The root object is being destroyed: nothing may reach it any more.
    void rootWillGo();

    void keyWillChange(Object &object, const std::string &key) override;
    void keyDidChange(Object &object, const std::string &key) override;

private:
    struct Link {
        std::weak_ptr<Object> object;
        const Object *address;
        std::string key;
        size_t depth;
        std::vector<std::shared_ptr<Observation>> dependencies;
    };
    Observation() = default;
    void wire();
    void unwire();
    void will();
    void did(bool rewire);

    std::weak_ptr<Object> root_;
    Object *rootAddress_ = nullptr;
    std::vector<std::string> segments_;
    std::string keyPath_;
    KeyValueObservingOptions options_ = 0;
    Callback callback_;
    // A dependency's registration reports to the registration that declared it.
    std::weak_ptr<Observation> parent_;
    size_t parentDepth_ = 0;
    int nesting_ = 0;
    std::vector<Link> links_;
    int pendingWill_ = 0;
    Value old_;
    bool cancelled_ = false;
    bool rootGone_ = false;
};

}  // namespace vdz::ui
