/*
 * Keeps one point in time and reads or edits it as local hours and minutes. A user edit runs
 * through userSetTime, which rebuilds the date, stores it with setDateValue, pushes it to the
 * "value" binding and then sends the action. A date arriving from the binding stops at
 * setDateValue. The "time" user action parses text and ends in userSetTime too.
 */
#include "platform/ui/DatePicker.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/ui/ClassNames.h"
#include "platform/ui/KindValues.h"
#include "platform/ui/TextRenderer.h"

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
    // time_t drops the part below a second, so it is kept here and added back: 10:15:30.25 set to
    // 9:05 becomes 9:05:30.25.
    auto fraction = date_ - std::chrono::system_clock::from_time_t(whole);
    // to_time_t may round up, say 30.7 to 31, leaving a negative remainder that would pull the
    // result into the previous second.
    if (fraction.count() < 0) fraction = {};
    std::tm tm = localTime(date_);
    tm.tm_hour = hours;
    tm.tm_min = minutes;
    // -1 makes mktime work out daylight saving for the new time; the old flag could be an hour off
    // on a changeover day.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return false;
    setDateValue(std::chrono::system_clock::from_time_t(t) + fraction);
    // The date is stored first, so the binding and the action's receiver both see the new time.
    pushBindingValue("value", Value(date_));
    sendAction();
    return true;
}

bool DatePicker::acceptsBinding(std::string_view binding) const {
    return binding == "value" || Control::acceptsBinding(binding);
}

void DatePicker::applyBindingValue(const std::string &binding, const Value &value) {
    if (binding == "value") {
        // A value that is not a date leaves the current one in place.
        if (value.isDate()) setDateValue(value.dateValue());
    } else {
        Control::applyBindingValue(binding, value);
    }
}

void DatePicker::describeKind(ClassRegistry &r) {
    r.define<DatePicker, Control>(kDatePickerClassName)
        .summary("a time of day (or a date) the user sets")
        .treeText([](const DatePicker &picker) {
            auto twoDigits = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
            return " " + twoDigits(picker.hours()) + ":" + twoDigits(picker.minutes());
        })
        .takesLabel()
        .property("dateValue", &DatePicker::dateValue, &DatePicker::setDateValue, kinds::kSelf)
        .layoutChoice<DatePickerElements>("elements", "date picker elements",
                                          {{"hourMinute", DatePickerElements::HourMinute},
                                           {"yearMonthDay", DatePickerElements::YearMonthDay},
                                           {"yearMonthDayHourMinute", DatePickerElements::YearMonthDayHourMinute}},
                                          &DatePicker::setDatePickerElements)
        .userAction({.verb = "time",
                     .args = {{"value", StepArg::Text}},
                     .noun = "a time picker",
                     .resolve =
                         [](const StepCheck &s, UserAct &a) {
                             const std::string &text = s["value"].get_ref<const std::string &>();
                             // -1 marks unparsed text, so malformed input and numbers such as
                             // 24:00 fail the same range check below.
                             int h = -1, m = -1;
                             size_t colon = text.find(':');
                             auto digits = [](const std::string &t) {
                                 return !t.empty() && t.size() <= 2 && t.find_first_not_of("0123456789") == std::string::npos;
                             };
                             // Takes one or two hour digits and exactly two minute digits: "9:05"
                             // gives 9 and 5, while "9:5" keeps both at -1. The digit test also
                             // keeps stoi from throwing.
                             if (colon != std::string::npos && digits(text.substr(0, colon)) && text.size() - colon - 1 == 2 &&
                                 digits(text.substr(colon + 1))) {
                                 h = std::stoi(text.substr(0, colon));
                                 m = std::stoi(text.substr(colon + 1));
                             }
                             if (h < 0 || h > 23 || m < 0 || m > 59) s.fail("a time of day HH:MM (00:00 to 23:59)");
                             a.hours = h;
                             a.minutes = m;
                         },
                     .perform = [](const UserAct &a) { static_cast<DatePicker &>(*a.control).userSetTime(a.hours, a.minutes); }});
}

}  // namespace vdz::ui
