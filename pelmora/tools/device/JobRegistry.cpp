/*
 * Lets one upload store a job id while others with that id wait for its outcome. claim() enters
 * the id with an empty folder name; settle() fills the name in or removes the entry, then wakes
 * the waiters, and load() adds jobs already on disk. Each New has to be settled, or repeats of
 * that job wait out their time and get Busy.
 */
#include "pelmora/tools/device/JobRegistry.h"

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace pelmora::device {

void JobRegistry::load(const std::string &outboxFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::lock_guard<std::mutex> lock(mutex_);
    for (fs::directory_iterator it(outboxFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A leading dot marks a staging folder, whose job was not committed and so does not count
        // as stored.
        if (name.empty() || name[0] == '.' || !it->is_directory(ec)) continue;
        std::ifstream in(it->path() / "job.json", std::ios::binary);
        auto j = nlohmann::json::parse(in, nullptr, false);
        if (!j.is_object() || !j.contains("jobUUID") || !j["jobUUID"].is_string() || !j.contains("documentSHA256") ||
            !j["documentSHA256"].is_string())
            continue;
        jobs_[j["jobUUID"].get<std::string>()] = Job{j["documentSHA256"].get<std::string>(), name};
    }
}

JobRegistry::Claim JobRegistry::claim(const std::string &uuid, const std::string &documentSHA256, std::string &id,
                                      std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Fixed before the loop, since settling another job also wakes this wait and must not lengthen
    // it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        auto it = jobs_.find(uuid);
        if (it == jobs_.end()) {
            jobs_[uuid] = Job{documentSHA256, {}};
            return Claim::New;
        }
        if (it->second.digest != documentSHA256) return Claim::Conflict;
        if (!it->second.id.empty()) {
            id = it->second.id;
            return Claim::Repeat;
        }
        // The same job is arriving on another connection; its outcome is this one's.
        if (settled_.wait_until(lock, deadline) == std::cv_status::timeout && jobs_.count(uuid) &&
            jobs_[uuid].id.empty())
            return Claim::Busy;
    }
}

void JobRegistry::settle(const std::string &uuid, const std::string &id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With the entry gone, a waiting claim finds nothing and becomes New itself, so a failed
        // upload passes the job on.
        if (id.empty()) jobs_.erase(uuid);
        else jobs_[uuid].id = id;
    }
    settled_.notify_all();
}

}  // namespace pelmora::device
