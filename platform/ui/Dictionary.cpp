/*
 * Keeps values by text key and announces changes to them. Setting or removing a single key ends in
 * setObject_forKey, which puts the change between a will and a did call. Null is never stored: it
 * removes the key.
 */
#include "platform/ui/Dictionary.h"

namespace vdz::ui {

Dictionary::Dictionary() = default;
Dictionary::~Dictionary() = default;

std::shared_ptr<Dictionary> Dictionary::dictionaryWithValues(
    std::initializer_list<std::pair<const std::string, Value>> values) {
    auto d = std::make_shared<Dictionary>();
    // Writes the map directly, as a new dictionary has no observers to tell yet.
    for (const auto &[k, v] : values)
        if (!v.isNull()) d->values_[k] = v;
    return d;
}

Value Dictionary::objectForKey(const std::string &key) const {
    auto it = values_.find(key);
    return it == values_.end() ? Value() : it->second;
}

void Dictionary::setObject_forKey(const Value &value, const std::string &key) {
    willChangeValueForKey(key);
    if (value.isNull()) values_.erase(key);
    else values_[key] = value;
    didChangeValueForKey(key);
}

void Dictionary::removeObjectForKey(const std::string &key) { setObject_forKey(Value(), key); }

void Dictionary::removeAllObjects() {
    // Copied first, because the did calls still need the keys once the map is empty. They run in
    // reverse so that the pairs nest: will a, will b, clear, did b, did a.
    auto keys = allKeys();
    for (const auto &k : keys) willChangeValueForKey(k);
    values_.clear();
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) didChangeValueForKey(*it);
}

std::vector<std::string> Dictionary::allKeys() const {
    std::vector<std::string> out;
    for (const auto &[k, v] : values_) out.push_back(k);
    return out;
}

Value Dictionary::valueForKey(const std::string &key) const { return objectForKey(key); }

void Dictionary::setValue_forKey(const Value &value, const std::string &key) { setObject_forKey(value, key); }

bool Dictionary::hasKey(std::string_view) const { return true; }

}  // namespace vdz::ui
