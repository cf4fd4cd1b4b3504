#include "VuruzoDozPDE/Sources/PCBookLoad.h"

#include <algorithm>
#include <utility>

#include "VuruzoDozPDE/Sources/AddressBookRow.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

using vdz::ui::Arrangement;
using vdz::ui::Value;

namespace {

// Persons handed on together: enough that a part's making and sorting outweigh handing it
// over, few enough that the last part, made after the read is over, keeps the wait short.
constexpr size_t kPart = 4096;
// Books from this many persons share their rows' making with other threads.
constexpr size_t kSharedFrom = 8192;

// The smaller first, so that the large ones are moved as seldom as they can be.
bool bySize(const Arrangement &a, const Arrangement &b) { return a.size() < b.size(); }

std::string_view textOf(const char *bytes, size_t length) { return length ? std::string_view(bytes, length) : ""; }

}  // namespace

PCBookLoad::PCBookLoad(std::vector<vdz::ui::SortDescriptor> descriptors, const char *invalidName,
                       const char *invalidPhoneNumber)
    : descriptors_(std::move(descriptors)), invalidName_(invalidName), invalidPhoneNumber_(invalidPhoneNumber) {
    gathering_.reserve(kPart);
}

PCBookLoad::~PCBookLoad() { stop(); }

void PCBookLoad::take(void *load, int32_t first, const PELMMyFaxTexts *persons, int32_t count) {
    auto *self = static_cast<PCBookLoad *>(load);
    (void)first;  // the persons come in order; their places count only those taken
    // Nothing may be thrown through the library; what fails here fails the load in finish().
    try {
        self->take(persons, count);
    } catch (...) {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (!self->failure_) self->failure_ = std::current_exception();
    }
}

void PCBookLoad::take(const PELMMyFaxTexts *persons, int32_t count) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failure_) return;
    }
    for (int32_t i = 0; i < count && !fault_; ++i) {
        const PELMMyFaxTexts &p = persons[i];
        Person person{p.entryId, textOf(p.name, p.nameLength), textOf(p.faxNumber, p.faxNumberLength),
                      textOf(p.company, p.companyLength), textOf(p.note, p.noteLength)};
        if (person.name.empty()) fault_ = invalidName_;
        else if (person.phoneNumber.empty()) fault_ = invalidPhoneNumber_;
        else gathering_.push_back(person);
        if (gathering_.size() == kPart) {
            hand(std::move(gathering_));
            gathering_.clear();
            gathering_.reserve(kPart);
        }
    }
}

void PCBookLoad::hand(std::vector<Person> persons) {
    if (persons.empty()) return;
    Part part{taken_, std::move(persons), {}};
    taken_ += part.persons.size();
    if (threads_.empty()) {
        early_.push_back(std::move(part));
        const unsigned cores = std::thread::hardware_concurrency();
        if (taken_ < kSharedFrom || cores < 2) return;
        // One core stays with the library's read; three others keep up with it.
        const size_t count = std::clamp<size_t>(cores - 1, 1, 3);
        made_.resize(count);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Part &early : early_) parts_.push_back(std::move(early));
        }
        early_.clear();
        for (size_t i = 0; i < count; ++i) threads_.emplace_back([this, i] { work(made_[i]); });
        ready_.notify_all();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        parts_.push_back(std::move(part));
    }
    ready_.notify_one();
}

Arrangement PCBookLoad::arrange(Part &part) const {
    Value::List rows;
    rows.reserve(part.persons.size() + part.rows.size());
    AddressBookRow::Batch batch(part.persons.size());
    for (const Person &p : part.persons) rows.emplace_back(batch.person(p.id, p.name, p.phoneNumber, p.company, p.note));
    for (Value &row : part.rows) rows.push_back(std::move(row));
    return Arrangement(descriptors_, std::move(rows), part.firstPlace);
}

void PCBookLoad::work(std::vector<Arrangement> &made) {
    for (;;) {
        Part part;
        bool last = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [&] { return !parts_.empty() || over_ || failure_; });
            if (failure_) return;
            last = parts_.empty();
            if (!last) {
                part = std::move(parts_.front());
                parts_.pop_front();
            }
        }
        try {
            if (last) {
                // What this thread made becomes one arrangement here, beside the other threads,
                // rather than on the dialog's thread after them.
                while (made.size() > 1) {
                    std::sort(made.begin(), made.end(), bySize);
                    made[1] = Arrangement::joined(std::move(made[0]), std::move(made[1]));
                    made.erase(made.begin());
                }
                return;
            }
            // Joined as a binary counter joins its digits: each row is moved about log(parts)
            // times, and a part waits for no other.
            Arrangement arranged = arrange(part);
            while (!made.empty() && made.back().size() <= arranged.size()) {
                arranged = Arrangement::joined(std::move(made.back()), std::move(arranged));
                made.pop_back();
            }
            made.push_back(std::move(arranged));
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
            ready_.notify_all();
            return;
        }
    }
}

void PCBookLoad::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        over_ = true;
    }
    ready_.notify_all();
    for (std::thread &thread : threads_)
        if (thread.joinable()) thread.join();
}

Arrangement PCBookLoad::finish(Value::List more) {
    hand(std::move(gathering_));
    gathering_.clear();
    std::vector<Arrangement> arranged;
    if (threads_.empty()) {
        // Without other threads everything is one part: one sort, no joins.
        Part all{0, {}, std::move(more)};
        all.persons.reserve(taken_);
        for (const Part &part : early_) all.persons.insert(all.persons.end(), part.persons.begin(), part.persons.end());
        early_.clear();
        arranged.push_back(arrange(all));
    } else {
        // The rows that follow the persons are one more part for the other threads, so that
        // they are joined there rather than into the whole here.
        if (!more.empty()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                parts_.push_back(Part{taken_, {}, std::move(more)});
            }
            ready_.notify_one();
        }
        stop();
        if (failure_) std::rethrow_exception(failure_);
        for (auto &made : made_)
            for (Arrangement &a : made) arranged.push_back(std::move(a));
        made_.clear();
    }
    std::sort(arranged.begin(), arranged.end(), bySize);
    Arrangement all;
    for (Arrangement &a : arranged) all = Arrangement::joined(std::move(all), std::move(a));
    return all;
}

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
