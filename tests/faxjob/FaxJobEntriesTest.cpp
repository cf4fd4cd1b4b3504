// The fax job entries as the printer driver reads them from the print settings.
#include <ctime>

#include <gtest/gtest.h>

#include "VuruzoDozPDE/Sources/FaxJobEntries.h"
#include "common/UtilityFunctions.h"
#include "tests/support/TestSupport.h"

namespace vdzp = com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz;
using vdz::host::HostPrintSettings;

namespace {

// The prefix is a std::string so that P + "DFaxPassword" concatenates, and so that P.size() is the
// length to cut off a logged key.
const std::string P = vdzp::kPrintSettingsKeyPrefix;

// A local time of day today, in the time zone the test runs in.
std::chrono::system_clock::time_point localTime(int hour, int minute) {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_hour = hour;
    t.tm_min = minute;
    // Nonzero seconds, because the entry holds hours and minutes alone: 21:05:42 has to come out
    // as "21:05".
    t.tm_sec = 42;
    // With -1, mktime works out from the date whether daylight saving applies. Keeping the flag of
    // the present moment could move the result by an hour on the day the clocks change.
    t.tm_isdst = -1;
    // mktime reads the fields in the current zone, so a test calls this after SetUp has put the
    // zone in place.
    return std::chrono::system_clock::from_time_t(std::mktime(&t));
}

// The entries in the order they were written, without the prefix. The order comes from the write
// log, since the map of values doesn't keep it. The values come from the map, so a key written
// twice would appear twice with its last value. Keys in the log must begin with P, because the cut
// is made by length alone.
std::vector<std::pair<std::string, std::string>> written(const HostPrintSettings &s) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &key : s.writeLog()) out.emplace_back(key.substr(P.size()), s.values().at(key));
    return out;
}

class FaxJobEntries : public ::testing::Test {
protected:
    // A zone with a daylight saving rule, so that a local time is not UTC by accident.
    vdz::test::ScopedEnv tz{"TZ", "Europe/Berlin"};
    // The member above has set TZ before SetUp runs, and tzset makes the C library take it over.
    // localtime_r isn't bound to look at TZ by itself, as localtime is.
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }
};

}  // namespace

// A password left unset still writes DFaxPassword, with an empty value; a password set to ""
// writes no such entry, as a later test shows. Names and numbers are counted from 1.
TEST_F(FaxJobEntries, TwoRecipientsNoPasswordInTheirOrder) {
    HostPrintSettings settings;
    vdzp::FaxJobValues v;
    v.delayedPrint = 0;
    v.delayedTime = localTime(21, 5);
    // The second recipient has no name. Its name entry is expected all the same, empty, so that
    // name and number stay paired under the index 2.
    v.recipients = {{"Ann", "0123"}, {"", "456"}};
    vdzp::WriteFaxJobEntries(&settings, v);
    using E = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(written(settings), (E{{"DFaxPassword", ""},
                                    {"DFaxDelayedPrint", "0"},
                                    {"DFaxDelayedTime", "21:05"},
                                    {"DFaxDestinationNumber", "2"},
                                    {"DFaxDestinationName1", "Ann"},
                                    {"DFaxDestinationPhoneNumber1", "0123"},
                                    {"DFaxDestinationName2", ""},
                                    {"DFaxDestinationPhoneNumber2", "456"}}));
}

TEST_F(FaxJobEntries, PasswordIsObscuredInThePrintersEncodingAndRestores) {
    vdz::test::TempDir dir;
    auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith("*ZVPrinterLanguageEncoding: \"WindowsANSI\"\n"));
    HostPrintSettings settings;
    vdzp::FaxJobValues v;
    v.password = "1234";
    v.delayedPrint = 1;
    v.delayedTime = localTime(9, 5);
    v.ppd = ppd.get();
    vdzp::WriteFaxJobEntries(&settings, v);
    const std::string &obscured = settings.values().at(P + "DFaxPassword");
    // The four digits are four bytes in this encoding, and padded Base64 turns four bytes into 8
    // characters.
    EXPECT_EQ(obscured.size(), 8u);
    EXPECT_NE(obscured, "MTIzNA==");  // not plain Base64 of the digits
    // Decoding uses the encoding that the PPD's "WindowsANSI" stands for, so this also checks that
    // the writer took its encoding from v.ppd.
    EXPECT_EQ(CreateDecryptedString(obscured, kCFStringEncodingWindowsLatin1), "1234");
    EXPECT_EQ(settings.values().at(P + "DFaxDelayedPrint"), "1");
    EXPECT_EQ(settings.values().at(P + "DFaxDelayedTime"), "09:05");
    // Without recipients the count entry is left out altogether rather than written as "0".
    EXPECT_EQ(settings.values().count(P + "DFaxDestinationNumber"), 0u);
}

TEST_F(FaxJobEntries, AnEmptyPasswordHeldWritesNoPasswordEntry) {
    HostPrintSettings settings;
    settings.setValue(P + "DFaxPassword", "earlier", false);
    // Without this the setup's own write would be the first pair that written() returns.
    settings.clearWriteLog();
    vdzp::FaxJobValues v;
    v.password = "";
    v.delayedTime = localTime(0, 0);
    vdzp::WriteFaxJobEntries(&settings, v);
    using E = std::vector<std::pair<std::string, std::string>>;
    // delayedPrint was left at its default and is expected as "0". Midnight shows that hours and
    // minutes are both padded to two digits.
    EXPECT_EQ(written(settings), (E{{"DFaxDelayedPrint", "0"}, {"DFaxDelayedTime", "00:00"}}));
    // The writer leaves the earlier value in place: it neither clears nor removes the password
    // entry in this case.
    EXPECT_EQ(settings.values().at(P + "DFaxPassword"), "earlier");
}

TEST_F(FaxJobEntries, ThirtyRecipientsAreNumberedWithoutLeadingZeros) {
    HostPrintSettings settings;
    vdzp::FaxJobValues v;
    v.delayedTime = localTime(12, 0);
    // Number and index differ by 100, so a mix-up would show: recipient 10 is {"N10", "110"} and
    // recipient 30 is {"N30", "130"}.
    for (int i = 1; i <= 30; ++i) v.recipients.push_back({"N" + std::to_string(i), std::to_string(100 + i)});
    vdzp::WriteFaxJobEntries(&settings, v);
    EXPECT_EQ(settings.values().at(P + "DFaxDestinationNumber"), "30");
    EXPECT_EQ(settings.values().at(P + "DFaxDestinationName10"), "N10");
    EXPECT_EQ(settings.values().at(P + "DFaxDestinationPhoneNumber30"), "130");
    EXPECT_EQ(settings.values().count(P + "DFaxDestinationName010"), 0u);
    // Password, delayed print and delayed time make 3, the count makes 1, and 30 recipients with
    // two entries each make 60: 64 writes in all.
    EXPECT_EQ(settings.writeLog().size(), 3u + 1u + 60u);
}

// Five recipients are there from before and two are written. Indexes 1 and 2 are overwritten and 3
// to 5 keep their old values, so the count of 2 is what tells current recipients from leftovers.
TEST_F(FaxJobEntries, EarlierRecipientsAboveTheNewCountStay) {
    HostPrintSettings settings;
    for (int i = 1; i <= 5; ++i) {
        settings.setValue(P + "DFaxDestinationName" + std::to_string(i), "old" + std::to_string(i), false);
        settings.setValue(P + "DFaxDestinationPhoneNumber" + std::to_string(i), "9" + std::to_string(i), false);
    }
    vdzp::FaxJobValues v;
    v.delayedTime = localTime(8, 30);
    v.recipients = {{"A", "1"}, {"B", "2"}};
    vdzp::WriteFaxJobEntries(&settings, v);
    const auto &values = settings.values();
    EXPECT_EQ(values.at(P + "DFaxDestinationNumber"), "2");
    EXPECT_EQ(values.at(P + "DFaxDestinationName2"), "B");
    EXPECT_EQ(values.at(P + "DFaxDestinationName3"), "old3");
    EXPECT_EQ(values.at(P + "DFaxDestinationPhoneNumber5"), "95");
}

// A failed write of the first three entries ends the writing; later failures are ignored.
TEST_F(FaxJobEntries, FailedWritesStopOrAreIgnoredByEntry) {
    struct Case {
        std::string failing;
        // The names expected in the write log, in order. A failed write doesn't appear there, so
        // the failing entry is missing from its own list.
        std::vector<std::string> written;
    } cases[] = {
        {"DFaxPassword", {}},
        {"DFaxDelayedPrint", {"DFaxPassword"}},
        {"DFaxDelayedTime", {"DFaxPassword", "DFaxDelayedPrint"}},
        {"DFaxDestinationNumber",
         {"DFaxPassword", "DFaxDelayedPrint", "DFaxDelayedTime", "DFaxDestinationName1", "DFaxDestinationPhoneNumber1"}},
        {"DFaxDestinationName1",
         {"DFaxPassword", "DFaxDelayedPrint", "DFaxDelayedTime", "DFaxDestinationNumber", "DFaxDestinationPhoneNumber1"}},
    };
    for (const auto &c : cases) {
        HostPrintSettings settings;
        // The failure is set up before the writer runs. With one recipient a full run would write
        // six entries, and each case shows which of them remain.
        settings.failWritesOf(P + c.failing);
        vdzp::FaxJobValues v;
        v.delayedTime = localTime(21, 5);
        v.recipients = {{"Ann", "0123"}};
        vdzp::WriteFaxJobEntries(&settings, v);
        std::vector<std::string> names;
        for (const auto &key : settings.writeLog()) names.push_back(key.substr(P.size()));
        EXPECT_EQ(names, c.written) << c.failing;
    }
}

// The dialog writes and the backend reads through the one ticket: what the writer puts into the
// print settings reads back as the same fax, and the ticket written again (as a client that
// fills in a held job does) gives the writer's entries less the password.
TEST_F(FaxJobEntries, WhatTheDialogWritesTheTicketReadsBack) {
    HostPrintSettings settings;
    vdzp::FaxJobValues v;
    v.password = "1234";
    v.delayedPrint = 1;
    v.delayedTime = localTime(21, 5);
    // The third recipient has a two-byte UTF-8 letter, a comma, quotes, a plus sign, spaces and
    // parentheses, any of which could be damaged if the values were split or quoted on the way.
    v.recipients = {{"Ann", "0123"}, {"", "456"}, {"Zo\xc3\xab, \"B\"", "+49 (30) 1"}};
    vdzp::WriteFaxJobEntries(&settings, v);
    const vdz::faxticket::Entries &entries = settings.values();
    std::string error;
    auto ticket = vdz::faxticket::readTicket(entries, &error);
    ASSERT_TRUE(ticket) << error;
    EXPECT_EQ(ticket->recipients, v.recipients);
    EXPECT_TRUE(ticket->delayedSend);
    EXPECT_EQ(ticket->delayedTime, "21:05");
    // The dialog's values hold no sender, so the ticket must report it as absent.
    EXPECT_FALSE(ticket->senderName);

    auto sent = vdz::faxticket::withoutPassword(entries);
    EXPECT_EQ(sent.count(P + "DFaxPassword"), 0u);
    // One entry fewer: the password goes and the rest is kept.
    EXPECT_EQ(sent.size(), entries.size() - 1);
    // Both sides are complete sets of entries, so this compares names and values and also shows
    // that a ticket written again brings no password back.
    EXPECT_EQ(vdz::faxticket::entriesOf(*ticket), sent);
}

// The value must match exactly: "utf-8", "UTF8" and "UTF-8" with a stray byte after it all fall
// back to Shift JIS X0213. So do a PPD without the attribute and a null PPD. When the attribute
// occurs twice, the first one counts.
TEST(GetEncodingInfoFromPPD, ByAttributeValueWithTheDefaultForTheRest) {
    struct Case {
        std::string lines;
        CFStringEncoding encoding;
    } cases[] = {
        {"*ZVPrinterLanguageEncoding: \"UTF-8\"\n", kCFStringEncodingUTF8},
        {"*ZVPrinterLanguageEncoding: \"JIS83-RKSJ\"\n", kCFStringEncodingShiftJIS_X0213},
        {"*ZVPrinterLanguageEncoding: \"ISOLatin1\"\n", kCFStringEncodingISOLatin1},
        {"*ZVPrinterLanguageEncoding: \"WindowsANSI\"\n", kCFStringEncodingWindowsLatin1},
        {"*ZVPrinterLanguageEncoding: \"utf-8\"\n", kCFStringEncodingShiftJIS_X0213},
        {"*ZVPrinterLanguageEncoding: \"UTF8\"\n", kCFStringEncodingShiftJIS_X0213},
        {"*ZVPrinterLanguageEncoding: \"ShiftJIS\"\n", kCFStringEncodingShiftJIS_X0213},
        {"*ZVPrinterLanguageEncoding: \"UTF-8\xe9\"\n", kCFStringEncodingShiftJIS_X0213},
        {"*ZVPrinterLanguageEncoding: \"ISOLatin1\"\n*ZVPrinterLanguageEncoding: \"UTF-8\"\n",
         kCFStringEncodingISOLatin1},
        {"", kCFStringEncodingShiftJIS_X0213},
    };
    for (const auto &c : cases) {
        vdz::test::TempDir dir;
        // The PPD is declared after its directory, so it is released before the directory is.
        auto ppd = vdz::test::openPPDText(dir, vdz::test::ppdWith(c.lines));
        ASSERT_TRUE(ppd) << c.lines;
        EXPECT_EQ(GetEncodingInfoFromPPD(ppd.get()), c.encoding) << c.lines;
    }
    EXPECT_EQ(GetEncodingInfoFromPPD(nullptr), kCFStringEncodingShiftJIS_X0213);
}
