#pragma once
// Threads that a search of a long list splits its rows across, kept for the next keystroke:
// starting a thread per keystroke would cost about what the thread spares. Between searches
// they sleep.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class SearchThreads {
public:
    explicit SearchThreads(size_t helpers);
    ~SearchThreads();
    SearchThreads(const SearchThreads &) = delete;
    SearchThreads &operator=(const SearchThreads &) = delete;

    // How many parts a run splits its work into: one for the calling thread, one per helper.
    size_t parts() const { return threads_.size() + 1; }
    // Calls job(k) once for every k below parts(), part 0 on the calling thread, and returns
    // when all of them have returned; what one of them threw is thrown here.
    void run(const std::function<void(size_t)> &job);

private:
    void serve(size_t part);

    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(size_t)> *job_ = nullptr;
    uint64_t round_ = 0;
    size_t running_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
