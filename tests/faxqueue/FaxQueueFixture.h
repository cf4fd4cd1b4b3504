#pragma once
// A fax queue as a desktop prints to it: a private scheduler with the sample PPD, the built
// backend and the system's filters, and a pelmora-device with an outbox behind it.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/printpath/PrivateScheduler.h"
#include "tests/support/TestSupport.h"

namespace vdz::test {

inline constexpr int kPending = 3, kHeld = 4, kProcessing = 5, kCanceled = 7, kAborted = 8, kCompleted = 9;

class FaxQueueTest : public ::testing::Test {
protected:
    FaxQueueTest();

    // A device behind the password (nothing: set up without one) and the queue "fax" to it.
    void startDeviceAndQueue(const std::optional<std::string> &password);

    std::filesystem::path outbox() const { return dir_.path() / "outbox"; }
    std::vector<std::filesystem::path> storedJobs() const;
    // Waits until the device has stored `count` jobs; their job.json files, oldest first.
    std::vector<nlohmann::json> waitForStored(size_t count);

    // A CUPS command-line client over the network connection, as a desktop's clients reach the
    // scheduler: `-U USER` names whose the job is.
    ProcessResult client(const std::vector<std::string> &argv) const;
    // lp of the file as `user`; the job's id, or -1 with the failure recorded.
    int lp(const std::filesystem::path &file, const std::string &user, const std::vector<std::string> &options = {});
    // Polls until the job is held with a state message holding `text`.
    std::optional<JobStatus> waitUntilHeld(int id, const std::string &text = "waiting for fax recipients");

    // A one-page PDF, a PostScript page and a text, as applications send them.
    std::filesystem::path pdf() const { return dir_.path() / "letter.pdf"; }
    std::filesystem::path postscript() const { return dir_.path() / "letter.ps"; }
    std::filesystem::path text() const { return dir_.path() / "letter.txt"; }
    static std::string smallPDF();

    TempDir dir_;
    PrivateScheduler scheduler_;
    std::unique_ptr<pelmora::test::Device> device_;
};

std::string slurp(const std::filesystem::path &path);

}  // namespace vdz::test
