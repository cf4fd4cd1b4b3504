#include "platform/ui/TableColumn.h"

#include "platform/ui/TableView.h"

namespace vdz::ui {

TableColumn::TableColumn() { setFollowedByFrontEnds(true); }
TableColumn::TableColumn(const std::string &identifier) : identifier_(identifier) { setFollowedByFrontEnds(true); }
TableColumn::~TableColumn() = default;

void TableColumn::setIdentifier(const std::string &identifier) {
    willChangeValueForKey("identifier");
    identifier_ = identifier;
    didChangeValueForKey("identifier");
    if (auto t = table_.lock()) t->columnChanged();
}

void TableColumn::setTitle(const std::string &title) {
    willChangeValueForKey("title");
    title_ = title;
    didChangeValueForKey("title");
    if (auto t = table_.lock()) t->columnChanged();
}

void TableColumn::setWidth(double width) {
    willChangeValueForKey("width");
    width_ = width;
    didChangeValueForKey("width");
    if (auto t = table_.lock()) t->columnChanged();
}

void TableColumn::setKey(const std::string &key) {
    willChangeValueForKey("key");
    key_ = key;
    didChangeValueForKey("key");
    if (auto t = table_.lock()) t->columnChanged();
}

void TableColumn::setHidden(bool hidden) {
    willChangeValueForKey("hidden");
    hidden_ = hidden;
    didChangeValueForKey("hidden");
    if (auto t = table_.lock()) t->columnChanged();
}


Value TableColumn::valueAtRow(size_t row) const {
    if (hasValues_) {
        const auto &list = values_.listValue();
        return row < list.size() ? list[row] : Value();
    }
    auto table = table_.lock();
    if (!table) return Value();
    Value object = table->rowObjectAtIndex(row);
    const std::string &key = key_.empty() ? identifier_ : key_;
    if (key.empty()) return object;
    if (auto o = object.objectValue()) return o->valueForKeyPath(key);
    return Value();
}

bool TableColumn::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Object::acceptsBinding(binding);
}

void TableColumn::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") {
        willChangeValueForKey("values");
        values_ = value;
        hasValues_ = true;
        didChangeValueForKey("values");
        if (auto t = table_.lock()) t->columnChanged();
    } else {
        Object::applyBindingValue(binding, value);
    }
}

}  // namespace vdz::ui
