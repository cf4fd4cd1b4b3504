#pragma once
// A column of a table view: identifier, header title, and where its cells come from: either
// a "value" binding to a list (one value per row, e.g. "destinations.arrangedObjects.name"),
// or a key read from each row object of the table's content. Its width is in points; it knows
// its table weakly.
#include <memory>
#include <string>

#include "platform/ui/Object.h"

namespace vdz::ui {

class ClassRegistry;

class TableView;

class TableColumn : public Object {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    TableColumn();
    explicit TableColumn(const std::string &identifier);
    ~TableColumn() override;

    const std::string &identifier() const { return identifier_; }
    void setIdentifier(const std::string &identifier);
    // The header's text.
    const std::string &title() const { return title_; }
    void setTitle(const std::string &title);
    double width() const { return width_; }
    void setWidth(double width);
    const std::string &key() const { return key_; }
    void setKey(const std::string &key);
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);

    // The cell of a row (shown order); null past the end.
    Value valueAtRow(size_t row) const;

    std::shared_ptr<TableView> tableView() const { return table_.lock(); }
    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    friend class TableView;
    template <class T, class U>
    void setAndTell(const std::string &key, T &field, U &&value);
    std::string identifier_, title_, key_;
    double width_ = 100;
    bool hidden_ = false;
    Value values_;
    bool hasValues_ = false;
    std::weak_ptr<TableView> table_;
};

}  // namespace vdz::ui
