/*
 * Works through the fax log on one thread: take a due call, play it out as the emulated line
 * answers, report the outcome to the log, and wait when nothing is due. Durations are in device
 * seconds, which the clock turns into real times to wait for. The log carries the stop as well, so
 * it is checked between waits.
 */
#include "pelmora/tools/device/Sender.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace pelmora::device {

void Sender::start() { thread_ = std::thread([this] { run(); }); }

void Sender::stop() {
    // The log is stopped first; joining before that would wait for a run() that has no reason to
    // end.
    log_.stop();
    if (thread_.joinable()) thread_.join();
}

bool Sender::pass(double deviceSeconds) {
    const double until = clock_.now() + deviceSeconds;
    // A wait that ends early does not end the time to pass, so the clock is read again.
    while (clock_.now() < until) {
        if (log_.stopped()) return false;
        log_.waitForWork(clock_.realTimeOf(until));
    }
    return !log_.stopped();
}

void Sender::run() {
    while (!log_.stopped()) {
        double next = 0;
        auto c = log_.takeDue(clock_.now(), next);
        if (c) {
            call(*c);
            continue;
        }
        // An infinite `next` gives no time to wait for, so the wait is capped at a day and the log
        // asked again.
        log_.waitForWork(std::isinf(next) ? std::chrono::steady_clock::now() + std::chrono::hours(24)
                                          : clock_.realTimeOf(next));
    }
}

void Sender::call(const FaxLog::Call &c) {
    const Answer answer = line_.answer(c.number, c.callToNumber);
    std::fprintf(stderr, "pelmora-device: fax job %s: calling %zu of %zu (try %d): %s\n", c.id.c_str(), c.recipient + 1,
                 c.of, c.tries, answerName(answer));
    // A stop in the middle of a call leaves it "processing" on disk, which the next start
    // takes as broken off, as it does after a kill.
    switch (answer) {
    case Answer::Answer:
        if (!pass(kDialSeconds)) return;
        for (int page = 1; page <= c.pages; ++page) {
            if (!pass(kPageSeconds)) return;
            // The last page is left to delivered(): a fax of 3 pages reports progress for 1 and 2.
            if (page < c.pages) log_.progress(c, page);
        }
        log_.delivered(c, [this] {
            if (rules_.dieAfterDelivery) {
                std::fprintf(stderr, "pelmora-device: dying after a delivery, as asked\n");
                ::_exit(9);
            }
        });
        std::fprintf(stderr, "pelmora-device: fax job %s: sent to %zu of %zu\n", c.id.c_str(), c.recipient + 1, c.of);
        return;
    case Answer::Busy:
    case Answer::NoAnswer:
        if (!pass(answer == Answer::Busy ? kBusySeconds : kRingSeconds)) return;
        // With retries at 2, tries of 1 and 2 plan another call and 3 plans none. The interval
        // counts from here, after the busy or ringing time has passed.
        log_.notThrough(c, answer,
                        c.tries <= rules_.retries ? std::optional<double>(clock_.now() + rules_.retryInterval)
                                                  : std::nullopt);
        return;
    case Answer::Failure:
        if (!pass(kDialSeconds)) return;
        log_.notThrough(c, answer, std::nullopt);
        return;
    }
}

}  // namespace pelmora::device
