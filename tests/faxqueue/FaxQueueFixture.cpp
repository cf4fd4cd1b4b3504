/*
 * Gives the tests a private scheduler with a queue named fax, a device behind it and three small
 * documents to print. A test calls startDeviceAndQueue first, submits with lp, follows the job
 * with waitUntilHeld and reads what arrived with waitForStored. The device's outbox folder is
 * where results are collected, and the lines the device prints tell when to look there.
 */
#include "tests/faxqueue/FaxQueueFixture.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <thread>

namespace vdz::test {
namespace fs = std::filesystem;

// A file that can't be opened gives an empty string, so polling may begin before the file exists.
std::string slurp(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// One blank page of 595 by 842 points, which is A4.
std::string FaxQueueTest::smallPDF() {
    return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
           "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
           "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
           "trailer<</Root 1 0 R>>\n%%EOF\n";
}

FaxQueueTest::FaxQueueTest() : scheduler_(dir_.path()) {
    dir_.write("letter.pdf", smallPDF());
    dir_.write("letter.ps",
               "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "/Helvetica findfont 24 scalefont setfont 72 720 moveto (A letter by fax) show showpage\n%%EOF\n");
    dir_.write("letter.txt", "Dear colleague,\n\nthe figures you asked for follow by post.\n");
}

void FaxQueueTest::startDeviceAndQueue(const std::optional<std::string> &password) {
    // The backend follows the device's sending to its end: the device's clock runs fast.
    std::vector<std::string> extra = {"--outbox", outbox().string(), "--clock-start", "2030-01-07T08:00:00",
                                      "--clock-rate", "200"};
    // No password at all is told to the device by the option; the empty string passed below
    // doesn't say so by itself.
    if (!password) extra.push_back("--no-password");
    device_ = std::make_unique<pelmora::test::Device>(dir_.path(), "", password.value_or(""), extra);
    scheduler_.addQueue("fax",
                        "vuruzodoz://127.0.0.1:" + std::to_string(device_->port()) + "/?fingerprint=" + device_->fingerprint(),
                        sourceDir() / "samples" / "VuruzoDozFax.ppd");
}

// Before the first job the outbox may not exist, which counts as no jobs. Names that begin with a
// dot are skipped, and the rest is sorted because a directory is listed in no fixed order.
std::vector<fs::path> FaxQueueTest::storedJobs() const {
    std::vector<fs::path> jobs;
    if (fs::exists(outbox()))
        for (const auto &e : fs::directory_iterator(outbox()))
            if (e.path().filename().string()[0] != '.') jobs.push_back(e.path());
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

// Each call uses up count of the device's lines, so count means jobs not waited for yet, but the
// result holds all jobs stored so far. If the lines end early, it returns what is there.
std::vector<nlohmann::json> FaxQueueTest::waitForStored(size_t count) {
    // The device prints one line for each job it stored.
    for (size_t i = 0; i < count; ++i)
        if (!device_->process().readLine()) break;
    std::vector<nlohmann::json> out;
    for (const auto &job : storedJobs()) out.push_back(nlohmann::json::parse(slurp(job / "job.json"), nullptr, false));
    // Orders by the text of "received", not by folder name as storedJobs does.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.value("received", "") < b.value("received", ""); });
    return out;
}

int FaxQueueTest::lp(const fs::path &file, const std::string &user, const std::vector<std::string> &options) {
    std::vector<std::string> argv = {"/usr/bin/lp", "-d", "fax", "-U", user};
    for (const auto &o : options) argv.insert(argv.end(), {"-o", o});
    argv.push_back(file.string());
    auto r = client(argv);
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex("request id is fax-([0-9]+)"))) {
        // Records a failure without leaving the function, since the fatal assertions of GoogleTest
        // need a void function. The caller gets -1 as the id.
        ADD_FAILURE() << "lp " << file << ": " << r.out << r.err;
        return -1;
    }
    return std::stoi(m[1]);
}

ProcessResult FaxQueueTest::client(const std::vector<std::string> &argv) const {
    auto env = scheduler_.clientEnv();
    env.erase("TMPDIR");
    return run(argv, env);
}

// The result alone doesn't prove a hold: after 30 s the last status seen is returned, so callers
// check the state. An empty text matches any message.
std::optional<JobStatus> FaxQueueTest::waitUntilHeld(int id, const std::string &text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::optional<JobStatus> last;
    while (std::chrono::steady_clock::now() < deadline) {
        last = scheduler_.job(id);
        // States from kCanceled on are final, so waiting longer would be useless. A job the
        // scheduler doesn't report ends the wait too.
        if (!last || last->state >= kCanceled) return last;
        if (last->state == kHeld && last->message.find(text) != std::string::npos) return last;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return last;
}

}  // namespace vdz::test
