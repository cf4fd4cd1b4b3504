// Jobs printed to the fax queue without the fax dialog, as `lp` and every application's print
// dialog send them: documents of any usual format become PDF on the way, a `phone` number
// goes to the device as the one recipient, and a job without recipients waits, held.
#include <gtest/gtest.h>

#include "tests/faxqueue/FaxQueueFixture.h"

namespace vdz::test {
namespace {

namespace fs = std::filesystem;

// Follows three jobs through one life: printed without a number, held, kept over a scheduler
// restart, given a number, released and stored. Using a PDF, a PostScript page and a text shows
// that the hold does not depend on the format and that the device receives a PDF for each.
TEST_F(FaxQueueTest, DocumentsWithoutRecipientsWaitHeldThroughARestartAndReachTheDeviceAsPdfOnceGivenANumber) {
    startDeviceAndQueue(std::nullopt);
    struct Case {
        fs::path file;
        int id = -1;
    } cases[] = {{pdf()}, {postscript()}, {text()}};
    // Waits for the hold before sending the next file, so a failure names the file that caused it.
    // The ids collected here are what the later loops use to find the same jobs.
    for (auto &c : cases) {
        c.id = lp(c.file, "alice");
        auto held = waitUntilHeld(c.id);
        ASSERT_TRUE(held) << c.file;
        EXPECT_EQ(held->state, kHeld) << c.file << ": " << held->message << scheduler_.errorLog();
        EXPECT_NE(held->message.find("waiting for fax recipients"), std::string::npos) << held->message;
    }
    auto listed = client({"/usr/bin/lpstat", "-l", "-o", "fax"});
    for (const auto &c : cases) EXPECT_NE(listed.out.find("fax-" + std::to_string(c.id)), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("waiting for fax recipients"), std::string::npos) << listed.out;

    // The state and its message must both come back, since the message is what tells the owner why
    // the job waits.
    scheduler_.restart();
    for (const auto &c : cases) {
        auto after = scheduler_.job(c.id);
        ASSERT_TRUE(after) << "the held job survives the restart: " << c.file;
        EXPECT_EQ(after->state, kHeld) << c.file;
        EXPECT_NE(after->message.find("waiting for fax recipients"), std::string::npos) << after->message;
    }
    // Checked before a number is set: a stored job at this point would mean that one went out
    // without recipients.
    EXPECT_TRUE(storedJobs().empty());

    // Its owner gives the number and lets it go, as CUPS's own client does it.
    for (const auto &c : cases) {
        const std::string job = "fax-" + std::to_string(c.id);
        // The number is set while the job is still held, and only then is the job resumed. In the
        // other order the job could run without a recipient.
        auto set = client({"/usr/bin/lp", "-U", "alice", "-i", job, "-o", "phone=0301234"});
        ASSERT_EQ(set.status, 0) << set.err;
        auto resume = client({"/usr/bin/lp", "-U", "alice", "-i", job, "-H", "resume"});
        ASSERT_EQ(resume.status, 0) << resume.err;
        ASSERT_EQ(waitForStored(1).size() > 0, true) << device_->errors() << scheduler_.errorLog();
    }
    auto stored = storedJobs();
    ASSERT_EQ(stored.size(), 3u) << scheduler_.errorLog();
    for (const auto &job : stored) {
        auto meta = nlohmann::json::parse(slurp(job / "job.json"));
        EXPECT_EQ(meta["document"], "document.pdf") << meta.dump();
        EXPECT_EQ(slurp(job / "document.pdf").substr(0, 5), "%PDF-") << job;
        // With only a number given, the number also serves as the recipient's name.
        EXPECT_EQ(meta["recipients"], nlohmann::json::parse(R"([{"name": "0301234", "number": "0301234"}])"));
    }
}

// Options on the lp command line travel with the job: the prefix "9," joins the dialled number to
// make "9,0301234", while the name keeps the number as typed.
TEST_F(FaxQueueTest, APhoneNumberGoesToADeviceWithoutPasswordAsTheOneRecipient) {
    startDeviceAndQueue(std::nullopt);
    const int id = lp(pdf(), "alice", {"phone=0301234", "faxPrefix=9,", "ZVFaxImageQuality=Photo"});
    auto stored = waitForStored(1);
    ASSERT_EQ(stored.size(), 1u) << device_->errors() << scheduler_.errorLog();
    EXPECT_EQ(stored[0]["recipients"], nlohmann::json::parse(R"([{"name": "0301234", "number": "9,0301234"}])"));
    EXPECT_EQ(stored[0]["options"]["ZVFaxImageQuality"], "Photo");
    EXPECT_EQ(slurp(storedJobs()[0] / "document.pdf"), smallPDF()) << "a PDF reaches the device unchanged";
    // The unwanted end states are listed too, so the wait can finish on them and the check below
    // can report which one occurred.
    auto done = scheduler_.waitForJob(id, {kCompleted, kHeld, kCanceled, kAborted});
    if (done) {
        EXPECT_EQ(done->state, kCompleted) << done->message;
    }
}

// The job must end canceled instead of held or sent. The reason is looked for in the printer's
// listing, and it quotes the value exactly as it was typed.
TEST_F(FaxQueueTest, AnUndialableNumberCancelsTheJobWithAReasonQuotingIt) {
    startDeviceAndQueue(std::nullopt);
    const int id = lp(text(), "alice", {"phone=CALL-ANNA"});
    auto done = scheduler_.waitForJob(id, {kCanceled, kCompleted, kHeld, kAborted});
    if (done) {
        EXPECT_EQ(done->state, kCanceled) << done->message;
    }
    auto printer = client({"/usr/bin/lpstat", "-l", "-p", "fax"});
    EXPECT_NE(printer.out.find("the fax number cannot be dialled: phone=\"CALL-ANNA\""), std::string::npos) << printer.out;
    EXPECT_TRUE(storedJobs().empty());
}

// A valid number is not enough when the device is set up with a password. The wait looks for
// "password" in the message, because the default text would match a job that lacks recipients.
TEST_F(FaxQueueTest, APhoneNumberToADeviceThatNeedsItsPasswordIsHeldSayingSo) {
    startDeviceAndQueue("1234");
    const int id = lp(pdf(), "alice", {"phone=0301234"});
    auto held = waitUntilHeld(id, "password");
    ASSERT_TRUE(held);
    EXPECT_EQ(held->state, kHeld) << held->message;
    EXPECT_TRUE(storedJobs().empty());
}

}  // namespace
}  // namespace vdz::test
