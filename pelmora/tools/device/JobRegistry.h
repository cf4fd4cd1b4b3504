#pragma once
// The jobs the device has by the print system's id (jobUUID), so that a job sent again, by a
// sender that gave up waiting for the answer or was ended before it read it, is stored once
// and answered as the first time. Kept in the outbox itself (each job.json holds its id), so
// it holds across restarts exactly as far as the stored jobs do.
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace pelmora::device {

class JobRegistry {
public:
    // Reads the ids of the jobs already in the outbox folder.
    void load(const std::string &outboxFolder);

    enum class Claim {
        New,       // no such job: the caller stores it and then calls settle()
        Repeat,    // stored before as `id`
        Conflict,  // another job (other document) came with this id
        Busy,      // the same job is being stored by another upload that has not ended in time
    };
    Claim claim(const std::string &uuid, const std::string &documentSHA256, std::string &id,
                std::chrono::milliseconds wait = std::chrono::seconds(30));
    // Ends a claim that answered New: `id` of the stored job, or empty when nothing was stored.
    void settle(const std::string &uuid, const std::string &id);

private:
    struct Job {
        std::string digest, id;  // id empty while it is being stored
    };
    std::mutex mutex_;
    std::condition_variable settled_;
    std::map<std::string, Job> jobs_;
};

}  // namespace pelmora::device
