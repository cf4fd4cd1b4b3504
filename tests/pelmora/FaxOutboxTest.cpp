// The device's outbox against a real pelmora-device on 127.0.0.1: what it stores for an
// accepted fax job, and that a job it refuses or an upload cut short leaves nothing behind.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "pelmora/core/DeviceClient.h"
#include "pelmora/core/FaxJob.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

namespace fs = std::filesystem;

// The tests judge a job twice: by the status the client gets back and by the files in the outbox.
// Most send through DeviceClient; the damaged uploads go out as plain HTTPS requests, because they
// need bodies that do not fit their job line.
class FaxOutboxTest : public PrivateHome {
protected:
    fs::path outbox() const { return scratch() / "outbox"; }
    // The password is the one job() fills in, so a job is accepted unless a test changes something
    // about it.
    std::unique_ptr<Device> startDevice() {
        return std::make_unique<Device>(scratch(), "", "2468", std::vector<std::string>{"--outbox", outbox().string()});
    }
    // The settings go to DeviceClient directly, so these tests need no settings file. The
    // fingerprint comes from the running device, which makes the certificate check pass.
    static DeviceSettings settingsFor(Device &device) {
        DeviceSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<uint16_t>(device.port());
        s.fingerprint = device.fingerprint();
        return s;
    }
    // Recipients are numbered from 1: job(2) has R1 with 101 and R2 with 102, and job(0) has none.
    // Without a delayed time the job is one to be sent now.
    static FaxJob job(size_t recipients) {
        FaxJob j;
        j.password = "2468";
        for (size_t i = 1; i <= recipients; ++i) j.recipients.push_back({"R" + std::to_string(i), std::to_string(100 + i)});
        j.documentName = "document.pdf";
        return j;
    }
    // Everything the outbox's store made, hidden entries included; not what the device's
    // sending writes beside a stored job as it goes (its status, its journal).
    std::vector<fs::path> entries() const {
        std::vector<fs::path> all;
        // Iterating over a missing folder would throw, so an outbox that does not exist counts as
        // an empty one.
        if (fs::exists(outbox()))
            for (const auto &e : fs::recursive_directory_iterator(outbox())) {
                const std::string name = e.path().filename().string();
                // rfind with position 0 looks at the start of the name alone, so it asks whether
                // the name begins with ".status-".
                if (name == "status.json" || name == "calls.log" || name.rfind(".status-", 0) == 0) continue;
                // Folders count as well, so one stored job makes three entries: its folder,
                // job.json and the document.
                all.push_back(e.path());
            }
        return all;
    }
    // A file that cannot be opened gives an empty text, so it shows up as a failed comparison or
    // parse. Binary mode and the stream buffer iterators keep zero bytes and line ends as they
    // are.
    static std::string slurp(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

TEST_F(FaxOutboxTest, AnAcceptedJobIsOneFolderWithItsJobAndDocument) {
    auto device = startDevice();
    FaxJob j = job(2);
    j.delayedSend = true;
    j.delayedTime = "07:45";
    j.senderName = "Front Desk";
    j.options = {{"ZVFaxImageQuality", "Fine"}};
    // The length is given because the text has a zero byte inside: without it the string would end
    // after the 8 bytes of "%PDF-1.4". The count is 8 + 1 + 6 + 1 + 1 = 17, the number in the
    // device's line below.
    const std::string document("%PDF-1.4\0binary\xff\n", 17);
    std::string id;
    Status s = DeviceClient(settingsFor(*device)).sendFaxJob(j, document, id);
    ASSERT_TRUE(s.ok()) << s.message;
    // The device prints one line for a stored job, and this is the first since its start that the
    // test reads.
    auto line = device->process().readLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "pelmora-device: fax job " + id + " stored: 2 recipients, 17 bytes, to be sent at 07:45");

    ASSERT_EQ(entries().size(), 3u);
    const fs::path folder = outbox() / id;
    EXPECT_EQ(slurp(folder / "document.pdf"), document);
    // ordered_json keeps the keys in the order of the file, where plain json would sort them and
    // hide a changed order.
    auto stored = nlohmann::ordered_json::parse(slurp(folder / "job.json"));
    std::vector<std::string> keys;
    for (auto it = stored.begin(); it != stored.end(); ++it) keys.push_back(it.key());
    // The list is complete, so an added field would fail here. "received" is not set by the test;
    // the device adds it.
    EXPECT_EQ(keys, (std::vector<std::string>{"recipients", "delayedSend", "delayedTime", "senderName", "options",
                                              "document", "received"}));
    EXPECT_EQ(stored["recipients"], nlohmann::ordered_json::parse(R"([{"name":"R1","number":"101"},{"name":"R2","number":"102"}])"));
    EXPECT_EQ(stored["document"], "document.pdf");
    EXPECT_EQ(stored["options"]["ZVFaxImageQuality"], "Fine");
    EXPECT_EQ(slurp(folder / "job.json").find("2468"), std::string::npos) << "the password is never stored";

    // A second job gets a folder of its own; one sent now has no delayed time.
    std::string second;
    // The id for the second job has to be a new one, or its files would land in the first job's
    // folder.
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(job(1), "x", second).ok());
    EXPECT_NE(second, id);
    EXPECT_FALSE(nlohmann::json::parse(slurp(outbox() / second / "job.json")).contains("delayedTime"));
}

TEST_F(FaxOutboxTest, RefusedJobsStoreNothingAndSayWhy) {
    auto device = startDevice();
    // Each job is an acceptable one with a single thing wrong, so the code and the reason can be
    // traced to that one change.
    struct Case {
        const char *name;
        FaxJob job;
        int32_t code;
        // A part of the message that must appear. People are counted from 1 there: the job whose
        // recipients[1] has no number is reported as "recipient 2".
        std::string reason;
    } cases[] = {
        {"wrong password", [] { auto j = job(1); j.password = "1357"; return j; }(), PELM_ERR_PASSWORD, "password"},
        {"no password", [] { auto j = job(1); j.password.clear(); return j; }(), PELM_ERR_PASSWORD, "password"},
        {"no recipient", job(0), PELM_ERR_INVALID_ARGUMENT, "no recipient"},
        {"31 recipients", job(31), PELM_ERR_INVALID_ARGUMENT, "31 recipients; at most 30"},
        {"a recipient without number", [] { auto j = job(3); j.recipients[1].number.clear(); return j; }(),
         PELM_ERR_INVALID_ARGUMENT, "recipient 2 has no fax number"},
        {"delayed without a time", [] { auto j = job(1); j.delayedSend = true; j.delayedTime = "25:00"; return j; }(),
         PELM_ERR_INVALID_ARGUMENT, "not a time of day"},
        {"a document name with a folder", [] { auto j = job(1); j.documentName = "../x"; return j; }(),
         PELM_ERR_INVALID_ARGUMENT, "not a plain file name"},
        {"a document named like the job", [] { auto j = job(1); j.documentName = "job.json"; return j; }(),
         PELM_ERR_INVALID_ARGUMENT, "not a plain file name"},
        {"a document name longer than a file name can be",
         [] { auto j = job(1); j.documentName = std::string(256, 'd'); return j; }(), PELM_ERR_INVALID_ARGUMENT,
         "not a plain file name"},
    };
    for (const auto &c : cases) {
        std::string id;
        Status s = DeviceClient(settingsFor(*device)).sendFaxJob(c.job, "document", id);
        EXPECT_EQ(s.code, c.code) << c.name << ": " << s.message;
        EXPECT_NE(s.message.find(c.reason), std::string::npos) << c.name << ": " << s.message;
        // Checked after each case, so something left behind is blamed on the job that left it.
        EXPECT_EQ(entries(), std::vector<fs::path>{}) << c.name;
    }
    // Thirty is the most and is taken, and so is a name of 255 bytes.
    std::string id;
    // The other side of both limits: 31 recipients and a name of 256 bytes were refused above.
    EXPECT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(job(30), "document", id).ok());
    FaxJob longest = job(1);
    longest.documentName = std::string(255, 'd');
    Status s = DeviceClient(settingsFor(*device)).sendFaxJob(longest, "document", id);
    EXPECT_TRUE(s.ok()) << s.message;
    // Read back under the long name, which shows that the name was not cut when the file was
    // written.
    EXPECT_EQ(slurp(outbox() / id / longest.documentName), "document");
}

TEST_F(FaxOutboxTest, AnUploadCutShortOrNotMatchingItsDigestStoresNothing) {
    auto device = startDevice();
    const std::string document(200000, 'd');
    // The body is the job line followed by the document, so its last byte is a "d" of the
    // document. The cases below shorten or change the body there, while the job line stays as it
    // was.
    const std::string body = encodeFaxUpload(job(1), document);
    auto client = [&] {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", device->port());
        // The device's certificate is not one a public authority vouches for, and this test is
        // about the body, so the check is switched off for these requests.
        c->enable_server_certificate_verification(false);
        c->set_read_timeout(std::chrono::seconds(5));
        return c;
    };
    {
        // The whole length is announced, half of it sent, then the connection dropped.
        auto c = client();
        auto res = c->Post(kFaxJobPath, body.size(),
                           [&](size_t offset, size_t, httplib::DataSink &sink) {
                               // httplib calls this until the announced length is sent. The first
                               // call, at offset 0, writes half of the body; the second sees a
                               // larger offset and returns false, which makes httplib give up the
                               // request.
                               if (offset > 0) return false;
                               sink.write(body.data(), body.size() / 2);
                               return true;
                           },
                           kFaxJobType);
        // No result is fine, and so is an error status; what must not come back is a success.
        EXPECT_FALSE(res && res->status == 200);
    }
    // In these requests the HTTP length is correct, so the device receives the whole body and has
    // to find the fault in its content.
    struct Case {
        const char *name;
        std::string body;
    } cases[] = {
        {"a shorter document than announced", body.substr(0, body.size() - 1)},
        {"a changed byte", body.substr(0, body.size() - 1) + "e"},
        {"no job line", document},
        {"a job line that is no JSON", "{\"password\": \n" + document},
    };
    for (const auto &c : cases) {
        auto res = client()->Post(kFaxJobPath, c.body, kFaxJobType);
        // Without a result there is no status to read, so the test stops before it would use an
        // empty one.
        ASSERT_TRUE(res) << c.name;
        EXPECT_EQ(res->status, 400) << c.name;
    }
    // A job sent whole after them is the only one there.
    std::string id;
    // This also shows that the device still takes jobs after the one broken and the four refused
    // uploads. A leftover from one of them would raise the count above three.
    ASSERT_TRUE(DeviceClient(settingsFor(*device)).sendFaxJob(job(1), "after", id).ok());
    EXPECT_EQ(entries().size(), 3u) << "only the job sent whole: its folder, job.json and document";
}

TEST_F(FaxOutboxTest, ADeviceWithoutOutboxTakesNoFaxJobs) {
    // Started without --outbox, so there is no place for a job to go.
    Device device(scratch(), makeBook("b.pab"), "2468");
    std::string id;
    Status s = DeviceClient(settingsFor(device)).sendFaxJob(job(1), "x", id);
    // The job itself is in order, so the code does not blame an argument; the message says what
    // the device does not do.
    EXPECT_EQ(s.code, PELM_ERR_DEVICE_PROTOCOL);
    EXPECT_NE(s.message.find("takes no fax jobs"), std::string::npos) << s.message;
}

}  // namespace
}  // namespace pelmora::test
