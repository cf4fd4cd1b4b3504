// The threads a long list's search is split across: every part runs once per run, each on a
// thread of its own, and a failure in any of them reaches the caller, after which they serve
// the next run as before.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "VuruzoDozPDE/Sources/SearchThreads.h"

namespace {

using com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz::SearchThreads;

TEST(SearchThreads, EveryPartRunsOnceARunOnItsOwnThread) {
    for (size_t helpers : {0u, 1u, 3u}) {
        SearchThreads threads(helpers);
        ASSERT_EQ(threads.parts(), helpers + 1);
        for (int run = 0; run < 200; ++run) {
            std::vector<std::atomic<int>> calls(threads.parts());
            std::vector<std::thread::id> ran(threads.parts());
            threads.run([&](size_t k) {
                ++calls[k];
                ran[k] = std::this_thread::get_id();
            });
            for (auto &c : calls) ASSERT_EQ(c.load(), 1) << "run " << run;
            EXPECT_EQ(ran[0], std::this_thread::get_id());
            EXPECT_EQ(std::set<std::thread::id>(ran.begin(), ran.end()).size(), threads.parts());
        }
    }
}

TEST(SearchThreads, AFailureReachesTheCallerAndTheNextRunIsWhole) {
    SearchThreads threads(3);
    for (size_t failing : {0u, 2u}) {
        std::atomic<int> done{0};
        EXPECT_THROW(threads.run([&](size_t k) {
            if (k == failing) throw std::runtime_error("part failed");
            ++done;
        }),
                     std::runtime_error);
        // The caller hears of it only once every other part is over.
        EXPECT_EQ(done.load(), 3);
        std::atomic<int> after{0};
        threads.run([&](size_t) { ++after; });
        EXPECT_EQ(after.load(), 4);
    }
}

}  // namespace
