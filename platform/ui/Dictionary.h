#pragma once
// A key-value record whose keys are any texts (address rows, property holders, address book
// file entries). Every key is observable; a missing key reads as null. The dictionary holds its
// values (objects among them strongly).
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Object.h"

namespace vdz::ui {

class Dictionary : public Object {
public:
    Dictionary();
    ~Dictionary() override;
    static std::shared_ptr<Dictionary> dictionaryWithValues(std::initializer_list<std::pair<const std::string, Value>> values);

    Value objectForKey(const std::string &key) const;
    // Sets and announces the key; a null value removes it.
    void setObject_forKey(const Value &value, const std::string &key);
    void removeObjectForKey(const std::string &key);
    void removeAllObjects();
    std::vector<std::string> allKeys() const;
    size_t count() const { return values_.size(); }
    bool containsKey(const std::string &key) const { return values_.count(key) != 0; }
    const std::map<std::string, Value> &values() const { return values_; }

    Value valueForKey(const std::string &key) const override;
    void setValue_forKey(const Value &value, const std::string &key) override;
    bool hasKey(std::string_view key) const override;

private:
    std::map<std::string, Value> values_;
};

}  // namespace vdz::ui
