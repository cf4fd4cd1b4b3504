// What the backend tells the scheduler while the device sends, and at the end.
#include <gtest/gtest.h>

#include "backend/Transmission.h"

namespace vdz::backend {
namespace {

using pelmora::SentFax;
using pelmora::Transmission;

// Builds a fax from a list of recipients and compares the sentences made from it. progressText
// describes the state while sending goes on, and failureText sums up the end, with an empty text
// meaning that nobody was missed. Both read the recipients' states and status texts from the same
// SentFax, so the literals here must keep the field order of RecipientProgress. sendTimeoutSeconds
// is apart from this and reads its limit from the job's option string.
SentFax fax(std::vector<pelmora::RecipientProgress> recipients, int pages = 3) {
    SentFax f;
    f.id = "j";
    f.pages = pages;
    f.recipients = std::move(recipients);
    return f;
}

// A recipient being sent to is named ahead of those waiting. Page progress is added to the name,
// but "calling" is not. A pending recipient with tries behind it gives "waiting to call ...
// again", while one with no tries yet gives just its own status text.
TEST(TransmissionText, ProgressNamesWhoIsBeingSentToOrWaitedFor) {
    struct Case {
        SentFax fax;
        std::string text;
    } cases[] = {
        {fax({{"Head Office", "1", Transmission::Completed, 1, 3, ""},
              {"Branch Office", "2", Transmission::Processing, 1, 0, "calling"},
              {"Shop", "3", Transmission::Pending, 0, 0, "waiting to be sent"}}),
         "sending to 2 of 3: Branch Office"},
        {fax({{"Head Office", "1", Transmission::Processing, 1, 1, "sending page 2 of 3"}}),
         "sending to 1 of 1: Head Office, page 2 of 3"},
        {fax({{"Head Office", "1", Transmission::Pending, 2, 0, "busy (2 tries); next try at 08:03"},
              {"Shop", "3", Transmission::Aborted, 1, 0, "the call failed"}}),
         "waiting to call 1 of 2 again: Head Office, busy (2 tries); next try at 08:03"},
        {fax({{"Head Office", "1", Transmission::Pending, 0, 0, "waiting to be sent"}}), "waiting to be sent"},
    };
    for (const auto &c : cases) EXPECT_EQ(progressText(c.fax), c.text);
}

// Recipients who got the fax are only counted. The others are listed in order with their status
// text in brackets, or with the name of the state when that text is empty, as for D.
TEST(TransmissionText, TheEndNamesEveryoneWhoDidNotGetItWithWhy) {
    EXPECT_EQ(failureText(fax({{"A", "1", Transmission::Completed, 1, 3, ""}})), "");
    EXPECT_EQ(failureText(fax({{"A", "1", Transmission::Completed, 1, 3, ""},
                               {"B", "2", Transmission::Aborted, 4, 0, "busy (4 tries)"},
                               {"C", "3", Transmission::Canceled, 0, 0, "canceled"},
                               {"D", "4", Transmission::Aborted, 1, 0, ""}})),
              "not sent to B (busy (4 tries)), C (canceled), D (aborted); sent to 1 of 4");
}

TEST(TransmissionText, TheQueueSetsHowLongTheBackendWaits) {
    EXPECT_EQ(sendTimeoutSeconds(""), kDefaultSendTimeoutSeconds);
    EXPECT_EQ(sendTimeoutSeconds("copies=1 vuruzodoz-send-timeout=90"), 90);
    // Anything but a number of seconds up to a day leaves the default.
    for (const char *bad : {"vuruzodoz-send-timeout=soon", "vuruzodoz-send-timeout=-5", "vuruzodoz-send-timeout=90s",
                            "vuruzodoz-send-timeout=86401"})
        EXPECT_EQ(sendTimeoutSeconds(bad), kDefaultSendTimeoutSeconds) << bad;
}

}  // namespace
}  // namespace vdz::backend
