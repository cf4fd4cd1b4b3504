// A job printed without the fax dialog: its number from `phone` and `faxPrefix` as CUPS
// cleans them, or a hold until its owner gives the recipients.
#include <gtest/gtest.h>

#include "backend/PlainFaxJob.h"
#include "tests/support/TestSupport.h"

namespace vdz::backend {
namespace {

// Follows a job without fax entries from its raw options to a decision. cleanDialString reduces
// one option value to a dialable number, to nothing, or to nothing with the undialable flag set.
// readPlainFaxJob uses the same distinction for phone and faxPrefix: a number gives Send, no
// number gives Hold, and an undialable value gives Cancel. carriesFaxEntries tells such jobs from
// those that bring encoded entries.
TEST(PlainFaxJob, DialStringsAreCleanedTheWayCupsCleansThem) {
    struct Case {
        const char *value;
        std::optional<std::string> number;
        bool undialable;
    } cases[] = {
        {"0301234", "0301234", false},
        {"Custom.0301234", "0301234", false},
        {"None", std::nullopt, false},
        {"none", std::nullopt, false},
        {"Custom.None", std::nullopt, false},
        {"", std::nullopt, false},
        {"Custom.", std::nullopt, false},
        {"(030) 123-45/67", "030123-4567", false},  // separators go, the dialog's "-" stays
        {"9,,0301234", "9,,0301234", false},       // "," is CUPS's pause
        {"+49 30 1234", "+49301234", false},
        {"*31#", "*31#", false},
        {"030.1234", "0301234", false},
        {" , ", std::nullopt, false},
        {"030 CALL ME", std::nullopt, true},
        {"12+34", std::nullopt, true},
        {"0301234;rm", std::nullopt, true},
        {"030\n1234", std::nullopt, true},
    };
    // The flag starts at false for each value, so a true left by one case cannot pass for the
    // result of the next. An empty result alone does not mean refusal: " , " holds only a pause
    // and a blank and counts as no number, while "12+34" is refused because its "+" is not in
    // front.
    for (const auto &c : cases) {
        bool undialable = false;
        EXPECT_EQ(cleanDialString(c.value, &undialable), c.number) << c.value;
        EXPECT_EQ(undialable, c.undialable) << c.value;
    }
    bool undialable = false;
    // 64 characters are the longest number taken. One more is refused outright rather than cut,
    // since a shortened number would reach someone else.
    EXPECT_EQ(cleanDialString(std::string(64, '5'), &undialable), std::string(64, '5'));
    EXPECT_FALSE(cleanDialString(std::string(65, '5'), &undialable));
    EXPECT_TRUE(undialable) << "longer than the PPD's custom string allows";
}

TEST(PlainFaxJob, APhoneNumberIsTheOneRecipientWithThePrefixDialledFirstAndThePpdFaxChoices) {
    auto ppd = test::openPPD(test::sourceDir() / "samples" / "VuruzoDozFax.ppd", false);
    auto job = readPlainFaxJob("phone=Custom.030-1234 faxPrefix=Custom.9, ZVFaxImageQuality=Photo copies=1", ppd.get());
    ASSERT_EQ(job.kind, PlainFaxJob::Kind::Send) << job.message;
    ASSERT_EQ(job.fax.job.recipients.size(), 1u);
    // The cleaned prefix "9," is put in front of the cleaned number "030-1234" with its pause
    // kept. The name stays the number without the prefix.
    EXPECT_EQ(job.fax.job.recipients[0].number, "9,030-1234");
    EXPECT_EQ(job.fax.job.recipients[0].name, "030-1234");
    EXPECT_EQ(job.fax.job.options.at("ZVFaxImageQuality"), "Photo");
    EXPECT_EQ(job.fax.job.options.at("ZVFaxTransmissionReport"), "OnError") << "the PPD's default";
    EXPECT_EQ(job.fax.job.options.count("phone"), 0u) << "only the fax group's choices go to the device";
    EXPECT_TRUE(job.fax.job.password.empty()) << "the password comes as the job's auth-info";
}

// Separates a job that can still be completed from one that cannot. A prefix alone is not a
// number, so "faxPrefix=9" holds the job; a bad prefix cancels it even though the phone number
// beside it is good.
TEST(PlainFaxJob, WithoutANumberTheJobWaitsAndAnUndialableOneIsRefusedWithItsValue) {
    struct Case {
        const char *options;
        PlainFaxJob::Kind kind;
        const char *inMessage;
    } cases[] = {
        {"copies=1", PlainFaxJob::Kind::Hold, "waiting for fax recipients"},
        {"phone=None faxPrefix=None", PlainFaxJob::Kind::Hold, "waiting for fax recipients"},
        {"faxPrefix=9", PlainFaxJob::Kind::Hold, "waiting for fax recipients"},
        {"phone=Custom.CALL-ME", PlainFaxJob::Kind::Cancel, "phone=\"Custom.CALL-ME\""},
        {"phone=0301234 faxPrefix=Custom.x", PlainFaxJob::Kind::Cancel, "faxPrefix=\"Custom.x\""},
        {"phone='030\x1b[2J'", PlainFaxJob::Kind::Cancel, "phone=\"030 [2J\""},
    };
    for (const auto &c : cases) {
        auto job = readPlainFaxJob(c.options, nullptr);
        EXPECT_EQ(job.kind, c.kind) << c.options;
        // The message quotes the value as it was given, "Custom." included, so that the owner
        // recognises it. The escape character in the last case appears as a blank, which keeps
        // control sequences out of the message.
        EXPECT_NE(job.message.find(c.inMessage), std::string::npos) << c.options << ": " << job.message;
    }
    // A phone number does not count as fax entries; what decides is the presence of the encoded
    // option.
    EXPECT_FALSE(carriesFaxEntries("phone=0301234"));
    EXPECT_TRUE(carriesFaxEntries("phone=0301234 vuruzodoz-print-settings=e30"));
}

}  // namespace
}  // namespace vdz::backend
