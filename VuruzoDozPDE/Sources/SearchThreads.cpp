/*
 * Keeps a fixed set of helper threads asleep on start_ and wakes them for a run. run() publishes
 * the job and a new round number under mutex_, works part 0 itself, then waits until running_
 * falls to zero. One run at a time: job_, running_ and failure_ are shared by the whole set.
 */
#include "VuruzoDozPDE/Sources/SearchThreads.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

SearchThreads::SearchThreads(size_t helpers) {
    threads_.reserve(helpers);
    for (size_t k = 1; k <= helpers; ++k) threads_.emplace_back([this, k] { serve(k); });
}

SearchThreads::~SearchThreads() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (auto &t : threads_) t.join();
}

void SearchThreads::run(const std::function<void(size_t)> &job) {
    {
        std::lock_guard lock(mutex_);
        job_ = &job;
        running_ = threads_.size();
        failure_ = nullptr;
        ++round_;
    }
    start_.notify_all();
    std::exception_ptr own;
    try {
        job(0);
    } catch (...) {
        own = std::current_exception();
    }
    std::unique_lock lock(mutex_);
    // Waits even when part 0 threw, since helpers may still be calling through the caller's job.
    done_.wait(lock, [this] { return running_ == 0; });
    job_ = nullptr;
    if (own) std::rethrow_exception(own);
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void SearchThreads::serve(size_t part) {
    // Equal to round_'s start, so a thread first scheduled after run() raised it to 1 still joins.
    uint64_t seen = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stop_ || round_ != seen; });
        if (stop_) return;
        seen = round_;
        const auto *job = job_;
        lock.unlock();
        std::exception_ptr failed;
        try {
            (*job)(part);
        } catch (...) {
            failed = std::current_exception();
        }
        lock.lock();
        if (failed && !failure_) failure_ = failed;
        if (--running_ == 0) done_.notify_one();
    }
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
