// A read that hands its persons out while it scans the file: what the sink gets against what
// the handle then holds, and the texts handed out by a read that fails later on.
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "pelmora/Pelmora.h"
#include "tests/pelmora/PelmoraTestSupport.h"

namespace pelmora::test {
namespace {

using Handle = std::unique_ptr<PELMData, void (*)(PELMData *)>;
Handle makeHandle() { return Handle(PELMData_Create(), PELMData_Delete); }

// The most persons of one batch, as the header promises.
constexpr int32_t kMostPerBatch = 2048;

std::string contentOf(const PELMMyFaxTexts &t) {
    auto text = [](const char *at, size_t length) { return length ? std::string(at, length) : std::string(); };
    return std::to_string(t.entryId) + "|" + std::to_string(t.timeWritten) + "|" + text(t.name, t.nameLength) + "|" +
           text(t.faxNumber, t.faxNumberLength) + "|" + text(t.company, t.companyLength) + "|" +
           text(t.note, t.noteLength);
}

// What a sink was given: each batch as it came, and the persons' content copied during the call.
struct Received {
    struct Batch {
        int32_t first;
        std::vector<PELMMyFaxTexts> persons;
    };
    std::vector<Batch> batches;
    std::vector<std::string> copied;

    static void sink(void *context, int32_t first, const PELMMyFaxTexts *persons, int32_t count) {
        auto *self = static_cast<Received *>(context);
        self->batches.push_back({first, std::vector<PELMMyFaxTexts>(persons, persons + count)});
        for (int32_t i = 0; i < count; ++i) self->copied.push_back(contentOf(persons[i]));
    }
    size_t persons() const { return copied.size(); }
};

// The batches are the handle's persons in order, each once, pointing at the handle's texts, and
// those texts are still what they were when handed out.
void expectTheHandlesPersons(const Received &got, const PELMData *h) {
    EXPECT_GT(got.batches.size(), 1u) << "the book must take more than one batch";
    int32_t next = 0;
    for (const Received::Batch &batch : got.batches) {
        ASSERT_EQ(batch.first, next);
        EXPECT_GE(batch.persons.size(), 1u);
        EXPECT_LE(batch.persons.size(), static_cast<size_t>(kMostPerBatch));
        for (const PELMMyFaxTexts &given : batch.persons) {
            PELMMyFaxTexts held;
            ASSERT_EQ(PELMData_GetTexts_MyFax(h, next, &held), PELM_OK);
            EXPECT_EQ(given.entryId, held.entryId);
            EXPECT_EQ(given.timeWritten, held.timeWritten);
            EXPECT_EQ(given.name, held.name);
            EXPECT_EQ(given.nameLength, held.nameLength);
            EXPECT_EQ(given.faxNumber, held.faxNumber);
            EXPECT_EQ(given.faxNumberLength, held.faxNumberLength);
            EXPECT_EQ(given.company, held.company);
            EXPECT_EQ(given.companyLength, held.companyLength);
            EXPECT_EQ(given.note, held.note);
            EXPECT_EQ(given.noteLength, held.noteLength);
            EXPECT_EQ(contentOf(held), got.copied[static_cast<size_t>(next)]) << "person " << next << " changed";
            ++next;
        }
    }
    EXPECT_EQ(next, PELMData_GetCount_MyFax(h));
}

class StreamingReadTest : public PrivateHome {
protected:
    // A book the library made, UTF-8, of `count` persons.
    std::string utf8Book(int count) {
        AddressBook content;
        for (int i = 0; i < count; ++i)
            content.persons.push_back(person("Person Müller " + std::to_string(i), "+49 30 " + std::to_string(1000000 + i),
                                             i % 3 ? "Company" : "", i % 5 ? "" : "Note " + std::to_string(i)));
        content.groups.push_back(Group{0, "First ones", {1, 2, 3}});
        return makeBook("utf8.pab", content);
    }
    // A book kept in UTF-16 whose texts take more bytes as UTF-8 than the whole file has: names
    // and long notes in characters of three UTF-8 bytes and one UTF-16 unit.
    std::string utf16Book(int count) {
        const std::string path = (scratch() / "utf16.pab").string();
        makeUtf16Book(path, makeBook("schema.pab"));
        std::string rows = "BEGIN;";
        std::string note;
        for (int i = 0; i < 80; ++i) note += "東京都";  // 240 of the 254 units
        for (int i = 1; i <= count; ++i)
            rows += "INSERT INTO persons (id, name, fax, company, note, written) VALUES (" + std::to_string(i) +
                    ", '山田 太郎 " + std::to_string(i) + "', '" + std::to_string(5550000 + i) + "', '株式会社', '" +
                    note + "', " + std::to_string(1700000000 + i) + ");";
        rows += "COMMIT;";
        sql(path, rows.c_str());
        return path;
    }
};

TEST_F(StreamingReadTest, TheSinkGetsEveryPersonInOrderAsTheHandleThenHoldsThem) {
    struct Book {
        const char *what;
        std::string path;
        int persons;
        bool outgrowsTheFile;
    };
    const Book books[] = {{"UTF-8", utf8Book(5000), 5000, false},
                          {"UTF-16, texts outgrowing the file", utf16Book(3000), 3000, true}};
    for (const Book &book : books) {
        SCOPED_TRACE(book.what);
        auto h = makeHandle();
        Received got;
        ASSERT_EQ(PelmGADFile_ReadStreaming(book.path.c_str(), h.get(), 0, &Received::sink, &got), PELM_OK);
        ASSERT_EQ(PELMData_GetCount_MyFax(h.get()), book.persons);
        expectTheHandlesPersons(got, h.get());

        // The same content as the plain read, groups included.
        auto plain = makeHandle();
        ASSERT_EQ(PelmGADFile_Read(book.path.c_str(), plain.get(), 0), PELM_OK);
        ASSERT_EQ(PELMData_GetCount_MyFax(plain.get()), book.persons);
        EXPECT_EQ(PELMData_GetCount_MyFaxGroup(h.get()), PELMData_GetCount_MyFaxGroup(plain.get()));
        for (int32_t i = 0; i < book.persons; ++i) {
            PELMMyFaxTexts a, b;
            ASSERT_EQ(PELMData_GetTexts_MyFax(plain.get(), i, &a), PELM_OK);
            ASSERT_EQ(PELMData_GetTexts_MyFax(h.get(), i, &b), PELM_OK);
            ASSERT_EQ(contentOf(a), contentOf(b));
        }
        if (book.outgrowsTheFile) {
            size_t textBytes = 0;
            for (int32_t i = 0; i < book.persons; ++i) {
                PELMMyFaxTexts t;
                ASSERT_EQ(PELMData_GetTexts_MyFax(h.get(), i, &t), PELM_OK);
                textBytes += t.nameLength + t.faxNumberLength + t.companyLength + t.noteLength;
            }
            EXPECT_GT(textBytes, std::filesystem::file_size(book.path)) << "the texts must outgrow the file";
        }
    }
}

// Copies the texts of the batches it is given on a thread of its own while the read goes on,
// as a caller that overlaps its work with the read does.
class CopyingThread {
public:
    CopyingThread() : thread_([this] { run(); }) {}
    ~CopyingThread() { finish(); }
    static void sink(void *context, int32_t, const PELMMyFaxTexts *persons, int32_t count) {
        auto *self = static_cast<CopyingThread *>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->queue_.emplace_back(persons, persons + count);
        self->ready_.notify_one();
    }
    // Waits for it to copy all it was given.
    const std::vector<std::string> &finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_ = true;
                ready_.notify_one();
            }
            thread_.join();
        }
        return copied_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return done_ || !queue_.empty(); });
            if (queue_.empty()) return;
            std::vector<PELMMyFaxTexts> batch = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            for (const PELMMyFaxTexts &t : batch) copied_.push_back(contentOf(t));
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::vector<PELMMyFaxTexts>> queue_;
    bool done_ = false;
    std::vector<std::string> copied_;
    std::thread thread_;
};

TEST_F(StreamingReadTest, ABookDamagedAfterTheFirstBatchFailsAndTheTextsHandedOutStay) {
    const std::string before = makeBook("before.pab", AddressBook{{person("Ann", "1")}, {}});
    const std::string bad = utf8Book(5000);
    constexpr int kDamaged = 3000;
    sql(bad, ("PRAGMA ignore_check_constraints = ON; UPDATE persons SET name = '" + std::string(40, 'x') +
              "' WHERE id = " + std::to_string(kDamaged) + ";")
                 .c_str());
    auto plain = makeHandle();
    const int32_t expected = PelmGADFile_Read(bad.c_str(), plain.get(), 0);
    ASSERT_EQ(expected, PELM_ERR_NOT_ADDRESS_BOOK);

    auto h = makeHandle();
    ASSERT_EQ(PelmGADFile_Read(before.c_str(), h.get(), 0), PELM_OK);
    Received got;
    CopyingThread copier;
    struct Both {
        Received *got;
        CopyingThread *copier;
    } both{&got, &copier};
    auto sink = [](void *context, int32_t first, const PELMMyFaxTexts *persons, int32_t count) {
        auto *b = static_cast<Both *>(context);
        Received::sink(b->got, first, persons, count);
        CopyingThread::sink(b->copier, first, persons, count);
    };
    EXPECT_EQ(PelmGADFile_ReadStreaming(bad.c_str(), h.get(), 0, sink, &both), expected);

    // Only persons that passed the checks were handed out, and at least the first batch.
    ASSERT_GE(got.persons(), static_cast<size_t>(kMostPerBatch));
    for (const Received::Batch &batch : got.batches)
        for (const PELMMyFaxTexts &t : batch.persons) EXPECT_LT(t.entryId, kDamaged);
    // The handle shows what it showed before.
    ASSERT_EQ(PELMData_GetCount_MyFax(h.get()), 1);
    PELMMyFaxTexts ann;
    ASSERT_EQ(PELMData_GetTexts_MyFax(h.get(), 0, &ann), PELM_OK);
    EXPECT_EQ(std::string(ann.name, ann.nameLength), "Ann");
    // The texts handed out are still there after the call returned, unchanged.
    EXPECT_EQ(copier.finish(), got.copied);
    size_t i = 0;
    for (const Received::Batch &batch : got.batches)
        for (const PELMMyFaxTexts &t : batch.persons) EXPECT_EQ(contentOf(t), got.copied[i++]);
}

TEST_F(StreamingReadTest, ANullSinkIsThePlainReadAndBadArgumentsCallNoSink) {
    const std::string path = utf8Book(10);
    auto h = makeHandle();
    ASSERT_EQ(PelmGADFile_ReadStreaming(path.c_str(), h.get(), 0, nullptr, nullptr), PELM_OK);
    EXPECT_EQ(PELMData_GetCount_MyFax(h.get()), 10);
    EXPECT_EQ(PELMData_GetCount_MyFaxGroup(h.get()), 1);

    Received got;
    EXPECT_EQ(PelmGADFile_ReadStreaming(path.c_str(), h.get(), 1, &Received::sink, &got), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_ReadStreaming(nullptr, h.get(), 0, &Received::sink, &got), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_ReadStreaming("", h.get(), 0, &Received::sink, &got), PELM_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(PelmGADFile_ReadStreaming(path.c_str(), nullptr, 0, &Received::sink, &got), PELM_ERR_INVALID_ARGUMENT);
    const std::string missing = (books() / "missing.pab").string();
    EXPECT_EQ(PelmGADFile_ReadStreaming(missing.c_str(), h.get(), 0, &Received::sink, &got), PELM_ERR_FILE);
    EXPECT_TRUE(got.batches.empty());
    EXPECT_EQ(PELMData_GetCount_MyFax(h.get()), 10) << "a refused read leaves the handle alone";
}

}  // namespace
}  // namespace pelmora::test
