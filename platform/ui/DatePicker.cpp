#include "platform/ui/DatePicker.h"

#include <ctime>

namespace vdz::ui {

DatePicker::DatePicker() : date_(std::chrono::system_clock::now()) {}
DatePicker::~DatePicker() = default;

void DatePicker::setDateValue(Date date) {
    changeValueForKey("dateValue", date_, date);
}

void DatePicker::setDatePickerElements(DatePickerElements elements) {
    changeValueForKey("datePickerElements", elements_, elements);
}

namespace {
std::tm localTime(Date date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}
}  // namespace

int DatePicker::hours() const { return localTime(date_).tm_hour; }
int DatePicker::minutes() const { return localTime(date_).tm_min; }

bool DatePicker::userSetTime(int hours, int minutes) {
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || !isEffectivelyEnabled()) return false;
    std::time_t whole = std::chrono::system_clock::to_time_t(date_);
    auto fraction = date_ - std::chrono::system_clock::from_time_t(whole);
    if (fraction.count() < 0) fraction = {};
    std::tm tm = localTime(date_);
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    setDateValue(std::chrono::system_clock::from_time_t(t) + fraction);
    pushBindingValue("value", Value(date_));
    sendAction();
    return true;
}

bool DatePicker::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

void DatePicker::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") {
        if (value.isDate()) setDateValue(value.dateValue());
    } else {
        Control::applyBindingValue(binding, value);
    }
}

}  // namespace vdz::ui
