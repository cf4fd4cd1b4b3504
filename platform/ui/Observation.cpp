/*
 * Follows a dotted key path from a root object and calls back when a value along it changes. wire
 * registers listeners on the objects met on the way and starts child observations for the keys a
 * key depends on; unwire takes both down again. A change arrives as a will and did pair: will
 * records the old value if the options ask for it, did re-follows the path where needed and runs
 * the callback. Child observations pass both halves up to their parent, so the callback runs in
 * the outermost one.
 */
#include "platform/ui/Observation.h"

#include <algorithm>

namespace vdz::ui {

namespace {

// Dependencies that name each other would otherwise expand without end.
constexpr int kMaxDependencyNesting = 8;

// "a.b" gives "a" and "b"; an empty path gives one empty segment, so the result is never empty.
std::vector<std::string> splitPath(const std::string &path) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        out.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return out;
}

}  // namespace

std::shared_ptr<Observation> Observation::make(Object &root, const std::string &keyPath,
                                               KeyValueObservingOptions options, Callback callback) {
    std::shared_ptr<Observation> o(new Observation());
    o->root_ = root.weak_from_this();
    o->rootAddress_ = &root;
    o->keyPath_ = keyPath;
    o->segments_ = splitPath(keyPath);
    o->options_ = options;
    o->callback_ = std::move(callback);
    root.addRooted(o);
    o->wire();
    return o;
}

// rootGone_ is set before cancel because unwire reads it to decide whether the bare root address
// may still be used.
void Observation::rootWillGo() {
    rootGone_ = true;
    cancel();
}

Observation::~Observation() { unwire(); }

void Observation::cancel() {
    cancelled_ = true;
    unwire();
}

void Observation::wire() {
    if (cancelled_) return;
    // The root is only reached through its address while it is alive: a root that is not
    // (yet) held by a shared pointer can still be observed from its own constructor.
    std::vector<Object *> level{rootAddress_};
    std::shared_ptr<Observation> self = shared_from_this();
    for (size_t d = 0; d < segments_.size(); ++d) {
        const std::string &key = segments_[d];
        if (!key.empty() && key[0] == '@') break;  // "@count" is the list's own value
        std::vector<Object *> next;
        std::vector<std::shared_ptr<Object>> keep;
        for (Object *object : level) {
            bool seen = false;
            // The same object can turn up twice, for example in a list, and gets one link per key.
            for (const auto &l : links_) seen = seen || (l.address == object && l.key == key);
            if (seen) continue;
            Link link{object->weak_from_this(), object, key, d, {}};
            object->addListener(key, self);
            if (nesting_ < kMaxDependencyNesting) {
                for (const auto &path : object->keyPathsForValuesAffectingValueForKey(key)) {
                    if (path == key) continue;
                    std::shared_ptr<Observation> dep(new Observation());
                    dep->root_ = object->weak_from_this();
                    dep->rootAddress_ = object;
                    dep->keyPath_ = path;
                    dep->segments_ = splitPath(path);
                    // The child holds its parent weakly while the link owns the child, so the two
                    // do not keep each other alive.
                    dep->parent_ = self;
                    dep->parentDepth_ = d;
                    dep->nesting_ = nesting_ + 1;
                    object->addRooted(dep);
                    dep->wire();
                    link.dependencies.push_back(std::move(dep));
                }
            }
            links_.push_back(std::move(link));
            // The last segment's value is not read: nothing lies below it to follow.
            if (d + 1 < segments_.size()) {
                Value v = object->valueForKey(key);
                if (auto o = v.objectValue()) {
                    next.push_back(o.get());
                    keep.push_back(o);
                } else {
                    for (const auto &e : v.listValue())
                        if (auto eo = e.objectValue()) {
                            next.push_back(eo.get());
                            keep.push_back(eo);
                        }
                }
            }
        }
        level = std::move(next);
        if (level.empty()) break;
    }
}

void Observation::unwire() {
    // The links are moved out first, so a call that comes back in here while listeners are being
    // removed finds an empty list.
    auto links = std::move(links_);
    links_.clear();
    for (auto &l : links) {
        for (auto &dep : l.dependencies) dep->cancel();
        // An object reached only by address (the root before it is shared) is alive while
        // this registration is: it removes the registration when it goes.
        if (auto o = l.object.lock()) o->removeListener(l.key, this);
        else if (l.address == rootAddress_ && !rootGone_) rootAddress_->removeListener(l.key, this);
    }
}

void Observation::will() {
    if (cancelled_) return;
    if (auto parent = parent_.lock()) {
        parent->will();
        return;
    }
    // Changes can nest, as when a key and its dependency change together: two wills and two dids
    // count 1, 2, 1, 0, which gives one old value and one callback.
    if (pendingWill_++ > 0) return;
    if (options_ & (KeyValueObservingOptionOld | KeyValueObservingOptionPrior)) old_ = rootAddress_->valueForKeyPath(keyPath_);
    if ((options_ & KeyValueObservingOptionPrior) && callback_) {
        KeyValueChange change;
        change.isPrior = true;
        if (options_ & KeyValueObservingOptionOld) change.oldValue = old_;
        auto keep = shared_from_this();
        callback_(change);
    }
}

void Observation::did(bool rewire) {
    if (cancelled_) return;
    // Re-wiring the parent cancels this child and drops the link's hold on it, so it must keep
    // itself alive until the method ends.
    auto keep = shared_from_this();
    if (auto parent = parent_.lock()) {
        if (rewire) {
            unwire();
            wire();
        }
        // With a parent path "a.b", a dependency of "a" has depth 0 and 1 < 2 makes the parent
        // re-follow its path; for "b", 2 < 2 is false and only the value is reported.
        parent->did(parentDepth_ + 1 < parent->segments_.size());
        return;
    }
    if (rewire) {
        unwire();
        wire();
    }
    if (pendingWill_ > 0) --pendingWill_;
    if (pendingWill_ > 0) return;
    if (!callback_ || cancelled_) return;
    KeyValueChange change;
    change.newValue = rootAddress_->valueForKeyPath(keyPath_);
    if (options_ & KeyValueObservingOptionOld) change.oldValue = old_;
    old_ = Value();
    callback_(change);
}

void Observation::keyWillChange(Object &, const std::string &) { will(); }

void Observation::keyDidChange(Object &object, const std::string &key) {
    if (cancelled_) return;
    bool rewire = false;
    for (const auto &l : links_)
        if (l.address == &object && l.key == key && l.depth + 1 < segments_.size()) rewire = true;
    did(rewire);
}

}  // namespace vdz::ui
