/*
 * Runs directory queries on one worker thread that takes its work from a single slot, next_. The
 * main thread fills the slot under mutex_, raises cancel_ and wakes the worker; run() empties the
 * slot, lowers cancel_ and queries over directory_, which it opens on first need. Search outcomes
 * are posted to the main run loop, while members() blocks until its job is marked finished.
 */
#include "VuruzoDozPDE/Sources/DirectorySearch.h"

#include "platform/ui/RunLoop.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using pelmora::Status;
namespace dir = pelmora::directory;

DirectorySearch::DirectorySearch(dir::Settings settings) : settings_(std::move(settings)) {
    thread_ = std::thread([this] { run(); });
}

DirectorySearch::~DirectorySearch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // A job still in the slot will never post an outcome, so its awaited work is ended here.
        if (next_) vdz::ui::RunLoop::main().endAwaitedWork();
        next_.reset();
    }
    cancel_ = true;
    wake_.notify_all();
    thread_.join();
}

void DirectorySearch::search(std::string text, std::function<void(const Outcome &)> done) {
    auto &loop = vdz::ui::RunLoop::main();
    loop.beginAwaitedWork();
    {
        std::lock_guard lock(mutex_);
        // A search that has not begun is replaced; one that runs is cancelled.
        if (next_) loop.endAwaitedWork();
        next_ = Job{++*latest_, std::move(text), std::move(done)};
        cancel_ = true;
    }
    wake_.notify_all();
}

Status DirectorySearch::members(const dir::Entry &group, std::vector<dir::Entry> &persons) {
    Status status;
    bool finished = false;
    {
        std::lock_guard lock(mutex_);
        if (next_) vdz::ui::RunLoop::main().endAwaitedWork();
        ++*latest_;  // what a running search finds is no longer wanted
        next_ = Job{};
        // These pointers reach into this call's stack and the caller's objects, which stay alive
        // because the call does not return before finished is set.
        next_->group = &group;
        next_->members = &persons;
        next_->membersStatus = &status;
        next_->finished = &finished;
        cancel_ = true;
    }
    wake_.notify_all();
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return finished; });
    return status;
}

Status DirectorySearch::connected() {
    if (directory_) return Status::success();
    return dir::Directory::open(settings_, directory_);
}

void DirectorySearch::run() {
    auto &loop = vdz::ui::RunLoop::main();
    while (true) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || next_; });
            if (stopping_) return;
            job = std::move(*next_);
            next_.reset();
            // Lowered under the same lock that empties the slot, so a request made after this
            // point raises it again and is not lost.
            cancel_ = false;
        }
        Status status = connected();
        if (job.group) {
            if (status.ok()) status = directory_->members(*job.group, *job.members, nullptr);
            if (!status.ok() && status.code != dir::kCancelled) directory_.reset();
            std::lock_guard lock(mutex_);
            *job.membersStatus = status;
            *job.finished = true;
            wake_.notify_all();
            continue;
        }
        auto outcome = std::make_shared<Outcome>();
        if (status.ok()) status = directory_->search(job.text, outcome->result, &cancel_);
        // A connection that failed is opened again for the next search.
        if (!status.ok() && status.code != dir::kCancelled) directory_.reset();
        outcome->status = status;
        // The counter is shared, so this function can still read it after the search object is
        // gone. With searches 4 and 5 asked for, outcome 4 finds latest at 5 and is dropped, but
        // still ends its awaited work.
        loop.post([latest = latest_, generation = job.generation, done = std::move(job.done), outcome] {
            vdz::ui::RunLoop::main().endAwaitedWork();
            if (generation == latest->load() && outcome->status.code != dir::kCancelled && done) done(*outcome);
        });
    }
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
