// What a device or a job says reaches the scheduler as one status line, whatever it holds.
#include <gtest/gtest.h>

#include "backend/StatusLine.h"

namespace {

TEST(StatusLine, TextFromElsewhereStaysOneLine) {
    struct Case {
        std::string text, line;
    };
    const Case cases[] = {
        {"the password is wrong", "the password is wrong"},
        {"refused\nPPD: *DefaultZVFaxImageQuality: Photo", "refused PPD: *DefaultZVFaxImageQuality: Photo"},
        {"a\r\nATTR: printer-state-message=x", "a  ATTR: printer-state-message=x"},
        {std::string("tab\tnul") + '\0' + "del\x7f" + "esc\x1b[0m", "tab nul del esc [0m"},
        {"Straße, zoë", "Straße, zoë"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(vdz::backend::statusLineText(c.text), c.line);
    }
}

}  // namespace
