#pragma once
// A date picker; the fax dialog's is a time picker showing hours and minutes of its date. The
// date is a point in time (system clock); hours and minutes are those of the local time zone.
#include "platform/ui/Control.h"

namespace vdz::ui {

class ClassRegistry;

enum class DatePickerElements { HourMinute, YearMonthDay, YearMonthDayHourMinute };

class DatePicker : public Control {
public:
    // Registers the kind: its properties with their layout names, its layout attributes, its
    // user actions and roles (in the kind's own file, read by the loader, the driver and the tree).
    static void describeKind(ClassRegistry &registry);
    DatePicker();
    ~DatePicker() override;

    Date dateValue() const { return date_; }
    void setDateValue(Date date);
    DatePickerElements datePickerElements() const { return elements_; }
    void setDatePickerElements(DatePickerElements elements);

    // The user sets hours (0-23) and minutes (0-59) of the local time of day, keeping the
    // day and the seconds; the "value" binding follows and the action is sent. False for a
    // time out of range or a disabled picker.
    bool userSetTime(int hours, int minutes);
    // Hours and minutes of the shown date, in local time.
    int hours() const;
    int minutes() const;

    bool acceptsBinding(std::string_view binding) const override;

protected:
    void applyBindingValue(const std::string &binding, const Value &value) override;

private:
    Date date_;
    DatePickerElements elements_ = DatePickerElements::HourMinute;
};

}  // namespace vdz::ui
