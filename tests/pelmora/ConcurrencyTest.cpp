// Several processes writing one address book at once, and writers killed at any point.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "pelmora/Pelmora.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

class ConcurrencyTest : public PrivateHome {
protected:
    // Entries per batch, by the batch's fax number ("TAG-N"), as the interface reads them.
    std::map<std::string, int> batches(const std::string &path, int32_t &rc) {
        std::map<std::string, int> counts;
        PELMData *h = PELMData_Create();
        rc = PelmGADFile_Read(path.c_str(), h, 0);
        std::set<uint16_t> ids;
        for (int32_t i = 0; rc == PELM_OK && i < PELMData_GetCount_MyFax(h); ++i) {
            PELMMyFaxRecord rec;
            EXPECT_EQ(PELMData_GetAt_MyFax(h, i, &rec), PELM_OK);
            EXPECT_TRUE(ids.insert(u16Of(rec.entryId)).second) << "entry ids are unique";
            ++counts[fieldText(rec.faxNumber)];
        }
        PELMData_Delete(h);
        return counts;
    }

    std::vector<std::string> writer(const std::string &path, const std::string &tag, int count, int size) {
        return {tool("pelmora-test-writer").string(), path, tag, std::to_string(count), std::to_string(size)};
    }

    static std::string integrity(const std::string &path) {
        sqlite3 *db = nullptr;
        std::string result = "cannot open";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                result = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return result;
    }
};

TEST_F(ConcurrencyTest, TwoProcessesAddingAtOnceLoseNothing) {
    std::string path = makeBook("shared.pab");
    constexpr int kBatches = 120, kSize = 4;
    Background a(writer(path, "A", kBatches, kSize)), b(writer(path, "B", kBatches, kSize));

    // A reader meanwhile always sees whole batches, never a part of one.
    int reads = 0;
    while (reads < 400) {
        int32_t rc;
        auto seen = batches(path, rc);
        ASSERT_EQ(rc, PELM_OK);
        for (const auto &[batch, n] : seen) ASSERT_EQ(n, kSize) << batch << " was seen in part";
        ++reads;
        if (a.finished() && b.finished()) break;
    }
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(b.wait(), 0);

    int32_t rc;
    auto all = batches(path, rc);
    ASSERT_EQ(rc, PELM_OK);
    EXPECT_EQ(all.size(), static_cast<size_t>(2 * kBatches));
    for (const char *tag : {"A", "B"})
        for (int i = 0; i < kBatches; ++i) EXPECT_EQ(all[std::string(tag) + "-" + std::to_string(i)], kSize);
}

// pelmora-abook killed at any point of a large import into a new book, which drops and makes
// again the book's index of names and numbers: the book holds every row or none, opens, keeps
// its index and takes a repeated address no more than before.
TEST_F(ConcurrencyTest, AnImportKilledAtAnyPointLeavesAllOfItOrNone) {
    constexpr int kRows = 20000;
    const auto csv = scratch() / "many.csv";
    {
        std::ofstream out(csv);
        out << "name,fax\n";
        for (int i = 0; i < kRows; ++i) out << "Person " << i << "," << 1000000 + i << "\n";
    }
    std::mt19937 random(20261218);
    int interrupted = 0;
    for (int round = 0; round < 8; ++round) {
        const std::string book = "Killed" + std::to_string(round);
        const std::string path = (books() / (book + ".pab")).string();
        ASSERT_EQ(vdz::test::run({tool("pelmora-abook").string(), "create", book}, env()).status, 0);
        Background import({tool("pelmora-abook").string(), "import", book, csv.string()}, env());
        if (round % 2 == 0) {
            // Anywhere: before the import starts writing, while it writes, or after it ended.
            usleep(static_cast<useconds_t>(random() % 150000));
        } else {
            // Inside its transaction, however long the tool takes to get there (a sanitizer
            // build or a busy machine starts it far later than a plain one): the journal is
            // there from the first page the import changes until its commit.
            auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!std::filesystem::exists(path + "-journal") && !import.finished() &&
                   std::chrono::steady_clock::now() < limit)
                usleep(200);
            usleep(static_cast<useconds_t>(random() % 20000));
        }
        import.stop(SIGKILL);
        if (std::filesystem::exists(path + "-journal")) ++interrupted;

        int32_t rc;
        auto seen = batches(path, rc);
        ASSERT_EQ(rc, PELM_OK) << "round " << round << ": the book no longer opens";
        EXPECT_TRUE(seen.empty() || seen.size() == static_cast<size_t>(kRows))
            << "round " << round << ": " << seen.size() << " of the rows are there";
        EXPECT_EQ(integrity(path), "ok") << "round " << round;
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO persons (name, fax) VALUES ('Twice', '1'); "
                                   "INSERT INTO persons (name, fax) VALUES ('Twice', '1');",
                               nullptr, nullptr, nullptr),
                  SQLITE_CONSTRAINT)
            << "round " << round << ": the index of names and numbers is gone";
        sqlite3_close(db);
    }
    std::printf("imports killed inside their transaction: %d of 8\n", interrupted);
    EXPECT_GT(interrupted, 0) << "no import died inside its transaction; the rounds tested nothing of a crash";
}

TEST_F(ConcurrencyTest, AWriterKilledAtAnyPointLeavesEachAddWholeOrAbsent) {
    std::string path = makeBook("crash.pab");
    constexpr int kSize = 25;
    std::mt19937 random(20240611);
    std::map<std::string, int> committed;  // batches each writer reported stored before it died
    int interrupted = 0;                   // rounds that left a transaction to roll back
    for (int round = 0; round < 12; ++round) {
        std::string tag = "R" + std::to_string(round);
        Background w(writer(path, tag, 1000000, kSize));
        int wanted = 1 + static_cast<int>(random() % 12), said = 0;
        while (said < wanted) {
            auto line = w.readLine();
            ASSERT_TRUE(line) << "the writer stopped early";
            ++said;
        }
        // Kill it somewhere inside a later add: in its transaction, its commit, or between.
        usleep(static_cast<useconds_t>(random() % 4000));
        int status = w.stop(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        while (auto line = w.readLine(std::chrono::milliseconds(200))) ++said;
        committed[tag] = said;
        if (std::filesystem::exists(path + "-journal")) ++interrupted;

        int32_t rc;
        auto seen = batches(path, rc);
        ASSERT_EQ(rc, PELM_OK) << "round " << round << ": the file no longer opens";
        for (const auto &[batch, n] : seen) ASSERT_EQ(n, kSize) << "round " << round << ": " << batch << " was stored in part";
        for (const auto &[t, n] : committed)
            for (int i = 0; i < n; ++i) ASSERT_EQ(seen[t + "-" + std::to_string(i)], kSize) << t << "-" << i << " was lost";
    }
    EXPECT_EQ(integrity(path), "ok");
    std::printf("rounds killed inside a transaction: %d of 12\n", interrupted);
    EXPECT_GT(interrupted, 0) << "no writer died inside a transaction; the rounds tested nothing of a crash";
    // After all that, the file still takes new entries.
    Background last(writer(path, "after", 1, kSize));
    EXPECT_EQ(last.wait(), 0);
}

}  // namespace
}  // namespace pelmora::test
