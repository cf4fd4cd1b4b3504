// What the backend reads from a job: the fax entries in their encoded option, the PPD's fax
// choices, and the device URI.
#include <gtest/gtest.h>

#include "backend/DeviceURI.h"
#include "backend/FaxJobOptions.h"
#include "faxticket/FaxTicket.h"
#include "tests/support/TestSupport.h"

namespace vdz::backend {
namespace {

// Drives the backend's job and device parsing with text shaped like what it gets at run time. Fax
// entries are encoded by faxticket, joined into one option among others by asHandedOn, and given
// to parseFaxJobOptions, which yields either a fax job or an error text. The encoding is also
// checked alone, from encodeOption straight back through decodeOption. Device URIs go to
// parseDeviceURI in a table of accepted and refused forms. Refusals are matched by a fragment of
// their reason, so rewording an error can break a case here.
const std::string kPrefix = faxticket::kEntryPrefix;

// The option as the scheduler hands it to a backend: its pieces joined by commas, among
// other options.
std::string asHandedOn(const std::map<std::string, std::string> &entries, const std::string &others = "") {
    // The pieces must be joined in the order encodeOption returns them, since together they carry
    // one encoded text. The comma goes in only once something has been added, so the value does
    // not begin with one.
    std::string value;
    for (const auto &piece : faxticket::encodeOption(entries)) value += (value.empty() ? "" : ",") + piece;
    return others + " " + faxticket::kOptionName + "=" + value + " job-uuid=urn:uuid:1";
}

// Checks the round trip with text that would break a plain option string: quotes, blanks, commas,
// braces, an equals sign, an empty value and NUL bytes. The two entries with a NUL give their
// lengths, 10 and 3, because a string built from the bare literal would end at the NUL.
TEST(FaxJobOptions, EntriesOfAnyTextComeBackUnchanged) {
    std::map<std::string, std::string> entries = {
        {"quotes", "\"double\" 'single'"}, {"blanks", " a  b\t\n"}, {"signs", "a=b,c {d} \\e"},
        {"braces", "{"},                   {"utf8", "Zoë 東京 €"},  {"empty", ""},
        {std::string("nul\0inside", 10), std::string("x\0y", 3)}};
    std::string long_(5000, 'L');
    entries["long"] = long_;
    // The alphabet check is what lets the pieces travel unquoted. With only letters, digits, "-"
    // and "_" in them, a comma can only be a joint between pieces and a blank can only end the
    // option.
    for (const auto &piece : faxticket::encodeOption(entries)) {
        EXPECT_LE(piece.size(), faxticket::kPieceLength);
        EXPECT_EQ(piece.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
    std::string joined = asHandedOn(entries);
    // Cuts the bare value out again: from after the first "=" up to the next blank, which drops
    // the job-uuid option. This works because no other options were passed in front, so the first
    // "=" belongs to the fax option.
    joined = joined.substr(joined.find('=') + 1);
    joined = joined.substr(0, joined.find(' '));
    std::string error;
    auto back = faxticket::decodeOption(joined, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, entries);
}

// Mixes entries that count with entries that must be ignored: a password, a third recipient beyond
// the count of 2, and a key without the prefix. The second recipient has an empty name and is
// still kept, since it has a number.
TEST(FaxJobOptions, ReadsTheFaxJobFromTheOptionsAsTheBackendGetsThem) {
    std::map<std::string, std::string> entries = {
        {kPrefix + "DFaxPassword", "ZmFrZQ=="},          {kPrefix + "DFaxDelayedPrint", "1"},
        {kPrefix + "DFaxDelayedTime", "23:59"},          {kPrefix + "DFaxDestinationNumber", "2"},
        {kPrefix + "DFaxDestinationName1", "Ann"},       {kPrefix + "DFaxDestinationPhoneNumber1", "0123"},
        {kPrefix + "DFaxDestinationName2", ""},          {kPrefix + "DFaxDestinationPhoneNumber2", "456"},
        {kPrefix + "DFaxDestinationName3", "left over"}, {kPrefix + "DFaxDestinationPhoneNumber3", "789"},
        {kPrefix + "DFaxCoverSenderName", "Me"},         {"someone.else", "x"}};
    auto ppd = test::openPPD(test::sourceDir() / "samples" / "VuruzoDozFax.ppd");
    std::string error;
    auto fax = parseFaxJobOptions(asHandedOn(entries, "ZVFaxImageQuality=Photo PageSize=Letter").c_str(), ppd.get(), &error);
    ASSERT_TRUE(fax) << error;
    EXPECT_TRUE(fax->job.password.empty()) << "a password in the options is never taken";
    EXPECT_EQ(fax->job.recipients, (std::vector<pelmora::FaxRecipient>{{"Ann", "0123"}, {"", "456"}}))
        << "only as many as the count says";
    EXPECT_TRUE(fax->job.delayedSend);
    EXPECT_EQ(fax->job.delayedTime, "23:59");
    EXPECT_EQ(fax->job.senderName, "Me");
    // Only ZVFaxImageQuality is set in the options; the other three values are defaults from the
    // PPD. PageSize is given too, but it is not in the PPD's fax group and so must not show up
    // here.
    EXPECT_EQ(fax->job.options, (std::map<std::string, std::string>{{"ZVFaxImageQuality", "Photo"},
                                                                    {"ZVFaxTransmissionReport", "OnError"},
                                                                    {"ZVFaxCoverPageMode", "None"},
                                                                    {"ZVFaxSenderMode", "UserName"}}))
        << "the fax group's choices, defaults included, and nothing else";

    // Without a PPD the options named like fax options are taken as they came.
    auto bare = parseFaxJobOptions(asHandedOn(entries, "ZVFaxImageQuality=Photo PageSize=Letter").c_str(), nullptr, &error);
    ASSERT_TRUE(bare) << error;
    // With no PPD there are no defaults to add, so the one option given is the whole result.
    // PageSize is dropped here because of its name alone.
    EXPECT_EQ(bare->job.options, (std::map<std::string, std::string>{{"ZVFaxImageQuality", "Photo"}}));

    // No delay.
    entries[kPrefix + "DFaxDelayedPrint"] = "0";
    auto plain = parseFaxJobOptions(asHandedOn(entries).c_str(), nullptr, &error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->job.delayedSend);
    EXPECT_TRUE(plain->job.delayedTime.empty());
}

// Each case pairs an option string with a part of the error it must cause. They run from a missing
// option, through a value that cannot be decoded and decoded content of the wrong shape, to
// readable entries that contradict each other, such as a count of 1 with a name but no phone
// number.
TEST(FaxJobOptions, UnreadableEntriesAreRefusedWithTheReason) {
    auto with = [](std::map<std::string, std::string> e) { return asHandedOn(e); };
    // The entry that says how many numbered recipients to read. "2x" must be refused as a whole
    // rather than read as 2.
    const std::string count = kPrefix + "DFaxDestinationNumber";
    struct Case {
        std::string options, reason;
    } cases[] = {
        {"copies=1", "carries no fax entries"},
        {std::string(faxticket::kOptionName) + "=abc!def", "not in its encoded form"},
        {std::string(faxticket::kOptionName) + "=A", "not in its encoded form"},
        {std::string(faxticket::kOptionName) + "=Wzld", "holds no settings"},  // "[1]"
        {std::string(faxticket::kOptionName) + "=eyJhIjoxfQ", "is not text"},  // {"a":1}
        // {"x\nPPD: *DefaultZVFaxImageQuality: Photo":1}: the reason is the backend's ERROR:
        // line, and a line end in it would hand the scheduler a status line of the job's making.
        {std::string(faxticket::kOptionName) + "=eyJ4XG5QUEQ6ICpEZWZhdWx0WlZGYXhJbWFnZVF1YWxpdHk6IFBob3RvIjoxfQ",
         "\"x\\nPPD: *DefaultZVFaxImageQuality: Photo\" is not text"},
        {with({{count, "2x"}}), "not a number"},
        {with({{count, "-1"}}), "not a number"},
        {with({{count, "1"}, {kPrefix + "DFaxDestinationName1", "A"}}), "recipient 1 is missing"},
        {with({{kPrefix + "DFaxDelayedPrint", "1"}}), "delayed but gives no time"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(parseFaxJobOptions(c.options.c_str(), nullptr, &error)) << c.options;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.options << ": " << error;
        // Checked for each case, not only the one with a line end in its key. There the expected
        // reason holds a backslash and an "n" in place of the line end.
        EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << c.options << ": " << error;
    }
    // A count far above the limit reads one past it, so that the device's refusal names it.
    std::map<std::string, std::string> many = {{count, "999999"}};
    // Gives entries for recipients 1 to 31 and no more. Reading must stop by itself after 31,
    // because going on towards 999999 would fail at the missing recipient 32.
    for (int i = 1; i <= 31; ++i) {
        many[kPrefix + "DFaxDestinationName" + std::to_string(i)] = "n";
        many[kPrefix + "DFaxDestinationPhoneNumber" + std::to_string(i)] = "1";
    }
    std::string error;
    auto fax = parseFaxJobOptions(with(many).c_str(), nullptr, &error);
    ASSERT_TRUE(fax) << error;
    EXPECT_EQ(fax->job.recipients.size(), 31u);
}

TEST(DeviceURI, TakesNumericAddressesWithPortAndFingerprint) {
    // 64 hex digits are the 32 bytes of a SHA-256 digest. The short "abc" in the table is refused
    // for its length.
    const std::string hex(64, 'a');
    struct Case {
        std::string uri;
        bool ok;
        std::string host;
        int port;
        std::string reason;
        // The default for cases without a timeout parameter, in milliseconds, while the URI gives
        // seconds: "timeout=2" becomes 2000. 120 is still taken, and 0 and 121 are refused.
        int timeoutMs = 30000;
    } cases[] = {
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=SHA256:" + hex, true, "127.0.0.1", 9100, ""},
        {"vuruzodoz://[::1]:631/?x=1&fingerprint=" + hex, true, "::1", 631, ""},
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=" + hex + "&timeout=2", true, "127.0.0.1", 9100, "", 2000},
        {"vuruzodoz://127.0.0.1:9100/?timeout=120&fingerprint=" + hex, true, "127.0.0.1", 9100, "", 120000},
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=" + hex + "&timeout=0", false, "", 0, "timeout="},
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=" + hex + "&timeout=121", false, "", 0, "timeout="},
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=" + hex + "&timeout=5s", false, "", 0, "timeout="},
        {"vuruzodoz://127.0.0.1/?fingerprint=SHA256:" + hex, false, "", 0, "no port"},
        {"vuruzodoz://fax.example:9100/?fingerprint=SHA256:" + hex, false, "", 0, "numeric address"},
        {"socket://127.0.0.1:9100/?fingerprint=SHA256:" + hex, false, "", 0, "scheme"},
        {"vuruzodoz://127.0.0.1:9100/", false, "", 0, "no fingerprint"},
        {"vuruzodoz://127.0.0.1:9100/?fingerprint=SHA256:abc", false, "", 0, "no valid fingerprint"},
        {"vuruzodoz://me@127.0.0.1:9100/?fingerprint=SHA256:" + hex, false, "", 0, "user name"},
        {"not a uri", false, "", 0, ""},
    };
    // Host and port are compared only for accepted URIs; the blanks in the refused rows are
    // fillers. The IPv6 row shows that the brackets around "::1" are not part of the host.
    for (const auto &c : cases) {
        std::string error;
        auto uri = parseDeviceURI(c.uri, &error);
        // Has to be fatal on a mismatch, because the lines below dereference the result when a URI
        // is expected to be accepted.
        ASSERT_EQ(uri.has_value(), c.ok) << c.uri << ": " << error;
        if (c.ok) {
            EXPECT_EQ(uri->host, c.host);
            EXPECT_EQ(uri->port, c.port);
            // The fingerprint comes back in one form however it was written: with the "SHA256:"
            // prefix, in upper case and with colons between bytes. Ten characters cover the prefix
            // and the first byte, "SHA256:" plus "AA:".
            EXPECT_EQ(uri->fingerprint.substr(0, 10), "SHA256:AA:");
            EXPECT_EQ(uri->timeoutMs, c.timeoutMs) << c.uri;
        } else {
            // The last case has an empty reason, which is found in any text, so for it only the
            // refusal itself is checked.
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.uri << ": " << error;
        }
    }
}

}  // namespace
}  // namespace vdz::backend
