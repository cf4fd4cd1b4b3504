#pragma once
// The picker's company directory: one connection, kept on a thread of its own, that searches
// as the user types. A new search cancels the one still running; only the outcome of the
// latest reaches the picker, on the main thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pelmora/Directory.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class DirectorySearch {
public:
    struct Outcome {
        pelmora::Status status;
        pelmora::directory::Result result;
    };
    explicit DirectorySearch(pelmora::directory::Settings settings);
    // Cancels what runs and waits for the thread (a search ends within milliseconds).
    ~DirectorySearch();
    DirectorySearch(const DirectorySearch &) = delete;
    DirectorySearch &operator=(const DirectorySearch &) = delete;

    // Main thread. `done` runs on the main thread, unless a later search came first.
    void search(std::string text, std::function<void(const Outcome &)> done);
    // Main thread: the members of a group entry, read on the directory's thread while this
    // one waits (no longer than the directory's time-out for each answer).
    pelmora::Status members(const pelmora::directory::Entry &group, std::vector<pelmora::directory::Entry> &persons);

private:
    struct Job {
        uint64_t generation = 0;
        std::string text;
        std::function<void(const Outcome &)> done;
        // A group's members instead of a search.
        const pelmora::directory::Entry *group = nullptr;
        std::vector<pelmora::directory::Entry> *members = nullptr;
        pelmora::Status *membersStatus = nullptr;
        bool *finished = nullptr;
    };
    void run();
    pelmora::Status connected();

    pelmora::directory::Settings settings_;
    std::unique_ptr<pelmora::directory::Directory> directory_;  // the thread's own
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Job> next_;
    bool stopping_ = false;
    std::atomic<bool> cancel_{false};
    // The latest search asked for; the main thread compares an outcome's generation with it.
    std::shared_ptr<std::atomic<uint64_t>> latest_ = std::make_shared<std::atomic<uint64_t>>(0);
    std::thread thread_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
