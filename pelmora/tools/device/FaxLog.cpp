/*
 * Keeps the fax jobs in memory under one mutex and mirrors their state into the job folders.
 * load() fills the memory at start and add() brings in new jobs; after that the sender loops over
 * takeDue, progress and then delivered or notThrough, sleeping in waitForWork when nothing is due.
 * Entries belong to entries_, while byId_ and active_ point into them. A change made from outside,
 * such as cancel or resend, is undone in memory when its status cannot be written. The change
 * counter ties the two sides together: wake() raises it, and the sender's wait ends when it
 * differs from the value last seen.
 */
#include "pelmora/tools/device/FaxLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "pelmora/tools/device/DeviceClock.h"

namespace pelmora::device {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr const char *kStatusFile = "status.json";
constexpr const char *kJournalFile = "calls.log";

// A file that cannot be opened reads as empty text. The JSON parses below are told not to throw,
// so such a file gives a discarded value, which fails their is_object() checks.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// write() may take fewer bytes than given or be interrupted by a signal, so it goes on from where
// it stopped. On false, part of the bytes may already be in the file.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// A rename is lasting only when the folder that holds the name is synced too. This is done as well
// as it can be: a failure here is not reported.
void syncFolder(const fs::path &path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string waitingReason(const std::optional<std::string> &delayedTime) {
    return delayedTime ? "to be sent at " + *delayedTime : "waiting to be sent";
}

std::string triesText(int tries) { return tries == 1 ? "1 try" : std::to_string(tries) + " tries"; }

}  // namespace

// Scans the raw bytes instead of parsing the PDF. "/Type /Page" and "/Type/Page" count, "/Type
// /Pages" does not. Page objects inside compressed streams are not seen, and the lower bound of 1
// covers that case along with documents that are no PDF.
int countPages(std::string_view d) {
    int pages = 0;
    for (size_t at = d.find("/Type"); at != std::string_view::npos; at = d.find("/Type", at + 5)) {
        size_t i = at + 5;
        while (i < d.size() && (d[i] == ' ' || d[i] == '\n' || d[i] == '\r' || d[i] == '\t')) ++i;
        if (d.substr(i, 5) != "/Page") continue;
        i += 5;
        // "/Pages" is the tree above the pages, not a page.
        if (i < d.size() && std::isalnum(static_cast<unsigned char>(d[i]))) continue;
        ++pages;
    }
    return std::max(pages, 1);
}

// Callers hold mutex_, and e.nextTry must be as long as the recipients, since both are read by the
// same index. On false the earlier status file is still in place, unless none was there, and `why`
// is set.
bool FaxLog::writeStatus(const Entry &e, std::string *why) const {
    json recipients = json::array();
    for (size_t i = 0; i < e.fax.recipients.size(); ++i) {
        const auto &r = e.fax.recipients[i];
        recipients.push_back({{"status", transmissionName(r.status)},
                              {"tries", r.tries},
                              {"pages", r.pages},
                              {"reason", r.reason},
                              {"nextTry", e.nextTry[i]}});
    }
    json j = {{"sendAt", e.sendAt}, {"pages", e.fax.pages}, {"recipients", std::move(recipients)}};
    const fs::path folder = fs::path(outbox_) / e.fax.id;
    // The temporary file lies in the job's own folder so that the rename stays within one file
    // system, where it replaces the old status in one step.
    std::string temp = (folder / ".status-XXXXXX").string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return *why = folder.string() + ": " + std::strerror(errno), false;
    // Names and reasons may hold bytes that are not UTF-8; the replace handler writes a substitute
    // for them where dump() would otherwise throw. The sync comes before the rename, so that the
    // new name cannot end up pointing at unwritten data.
    bool ok = writeAll(fd, j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n") && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even when the write failed.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), (folder / kStatusFile).c_str()) != 0) {
        *why = folder.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

// Rebuilds the log from the job folders, to be called once before the sender starts. A folder
// without a readable job.json or without recipients is passed over, while an outbox that cannot be
// listed or a status that cannot be written ends the load with false.
bool FaxLog::load(double now, std::string *why) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto &d : fs::directory_iterator(outbox_, ec)) {
        std::string name = d.path().filename().string();
        // Names with a leading dot are not taken as jobs.
        if (name.empty() || name[0] == '.' || !d.is_directory()) continue;
        names.push_back(std::move(name));
    }
    if (ec) return *why = ec.message(), false;
    // The outbox names its folders by the time they came.
    std::sort(names.begin(), names.end());
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &name : names) {
        const fs::path folder = fs::path(outbox_) / name;
        // Temporary statuses a kill left behind.
        for (const auto &f : fs::directory_iterator(folder, ec))
            if (f.path().filename().string().rfind(".status-", 0) == 0) fs::remove(f.path(), ec);
        json job = json::parse(slurp(folder / "job.json"), nullptr, false);
        if (!job.is_object() || !job.contains("recipients") || !job["recipients"].is_array()) continue;
        auto e = std::make_unique<Entry>();
        e->fax.id = name;
        e->fax.received = job.value("received", "");
        e->fax.document = job.value("document", "");
        if (job.value("delayedSend", false) && job.contains("delayedTime") && job["delayedTime"].is_string())
            e->fax.delayedTime = job["delayedTime"].get<std::string>();
        if (job.contains("senderName") && job["senderName"].is_string()) e->fax.senderName = job["senderName"].get<std::string>();
        for (const auto &r : job["recipients"]) {
            RecipientProgress p;
            if (r.is_object()) {
                p.name = r.value("name", "");
                p.number = r.value("number", "");
            }
            p.reason = waitingReason(e->fax.delayedTime);
            e->fax.recipients.push_back(std::move(p));
        }
        if (e->fax.recipients.empty()) continue;
        e->nextTry.assign(e->fax.recipients.size(), 0);
        json status = json::parse(slurp(folder / kStatusFile), nullptr, false);
        bool statusRead = false;
        // Statuses belong to recipients by index alone, so a list of another length cannot be
        // matched and the whole file is treated as absent.
        if (status.is_object() && status.contains("recipients") && status["recipients"].is_array() &&
            status["recipients"].size() == e->fax.recipients.size()) {
            statusRead = true;
            e->sendAt = status.value("sendAt", 0.0);
            e->fax.pages = status.value("pages", 1);
            for (size_t i = 0; i < e->fax.recipients.size(); ++i) {
                const json &s = status["recipients"][i];
                auto &r = e->fax.recipients[i];
                // An unknown status name falls back to pending.
                r.status = transmissionFromName(s.value("status", "pending")).value_or(Transmission::Pending);
                r.tries = s.value("tries", 0);
                r.pages = s.value("pages", 0);
                r.reason = s.value("reason", "");
                e->nextTry[i] = s.value("nextTry", 0.0);
            }
        } else {
            // Stored by a device before it kept statuses, or killed right after storing.
            e->fax.pages = countPages(slurp(folder / e->fax.document));
            e->sendAt = e->fax.delayedTime ? DeviceClock::nextTimeOfDay(now, std::stoi(e->fax.delayedTime->substr(0, 2)),
                                                                         std::stoi(e->fax.delayedTime->substr(3, 2)))
                                           : now;
        }
        // Statuses that were worked out instead of read, or corrected below, are written back, so
        // that the next start finds them on disk.
        bool changed = !statusRead;
        std::vector<bool> delivered(e->fax.recipients.size(), false);
        std::istringstream journal(slurp(folder / kJournalFile));
        for (std::string line; std::getline(journal, line);) {
            size_t i;
            // The number is the recipient's index from 0: "delivered 1" marks the second one. A
            // line that does not fit the form or lies out of range is ignored.
            if (std::sscanf(line.c_str(), "delivered %zu", &i) == 1 && i < delivered.size()) delivered[i] = true;
        }
        for (size_t i = 0; i < e->fax.recipients.size(); ++i) {
            auto &r = e->fax.recipients[i];
            // No call outlives the process, so a recipient stored as processing is one whose call
            // was cut off. The journal decides between completed and pending.
            if (r.status != Transmission::Processing) continue;
            changed = true;
            if (delivered[i]) {
                r.status = Transmission::Completed;
                r.pages = e->fax.pages;
                r.reason.clear();
            } else {
                r.status = Transmission::Pending;
                r.pages = 0;
                r.reason = "the call was broken off; to be called again";
                e->nextTry[i] = now;
            }
        }
        if (changed && !writeStatus(*e, why)) return false;
        // Carries the count of calls to a number on from the stored tries, summed over the jobs
        // that share the number.
        for (const auto &r : e->fax.recipients) callsTo_[r.number] += static_cast<size_t>(r.tries);
        // The pointer stays good while entries_ grows, because the vector moves the unique_ptrs
        // and not the entries they own.
        byId_[name] = e.get();
        if (!e->fax.ended()) active_.push_back(e.get());
        entries_.push_back(std::move(e));
    }
    return true;
}

bool FaxLog::add(const std::string &id, const FaxJob &job, std::string_view document, double now, std::string *why) {
    auto e = std::make_unique<Entry>();
    e->fax.id = id;
    // The time as the outbox wrote it into the job.
    json stored = json::parse(slurp(fs::path(outbox_) / id / "job.json"), nullptr, false);
    if (stored.is_object() && stored.contains("received") && stored["received"].is_string())
        e->fax.received = stored["received"].get<std::string>();
    e->fax.document = job.documentName;
    e->fax.senderName = job.senderName;
    if (job.delayedSend) e->fax.delayedTime = job.delayedTime;
    e->fax.pages = countPages(document);
    for (const auto &r : job.recipients)
        e->fax.recipients.push_back({r.name, r.number, Transmission::Pending, 0, 0, waitingReason(e->fax.delayedTime)});
    e->nextTry.assign(e->fax.recipients.size(), 0);
    // "21:05" splits into characters 0-1 for the hour and 3-4 for the minute. A job without a
    // delay is due at once.
    e->sendAt = job.delayedSend ? DeviceClock::nextTimeOfDay(now, std::stoi(job.delayedTime.substr(0, 2)),
                                                              std::stoi(job.delayedTime.substr(3, 2)))
                                : now;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!writeStatus(*e, why)) return false;
    byId_[id] = e.get();
    active_.push_back(e.get());
    entries_.push_back(std::move(e));
    wake();
    return true;
}

size_t FaxLog::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

// Counts back from the end of entries_. With 5 faxes, offset 1 and limit 2 give indexes 3 and 2.
// An offset past the end gives no faxes but still the total.
SentFaxPage FaxLog::page(size_t offset, size_t limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    SentFaxPage p;
    p.total = entries_.size();
    p.offset = offset;
    for (size_t i = offset; i < entries_.size() && p.faxes.size() < limit; ++i)
        p.faxes.push_back(entries_[entries_.size() - 1 - i]->fax);
    return p;
}

// The caller must hold mutex_ and keep holding it while using the entry.
FaxLog::Entry *FaxLog::lookup(const std::string &id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

std::optional<SentFax> FaxLog::find(const std::string &id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Entry *e = lookup(id)) return e->fax;
    return std::nullopt;
}

// A recipient being called at the moment is left alone, so a job can be partly canceled.
// NothingToDo means that no recipient was pending; `after` then shows the job as it stands.
FaxLog::Change FaxLog::cancel(const std::string &id, double /*now*/, SentFax &after) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = lookup(id);
    if (!e) return Change::NoSuchJob;
    // A full copy, to put back if the status cannot be written; memory then agrees with the file
    // again.
    Entry before = *e;
    bool any = false;
    for (auto &r : e->fax.recipients)
        if (r.status == Transmission::Pending) {
            r.status = Transmission::Canceled;
            r.reason = "canceled";
            any = true;
        }
    after = e->fax;
    if (!any) return Change::NothingToDo;
    std::string why;
    if (!writeStatus(*e, &why)) {
        *e = std::move(before);
        after = e->fax;
        return Change::NotStored;
    }
    after = e->fax;
    wake();
    return Change::Done;
}

// Checks the whole list before touching anything, so one bad index or one recipient still pending
// or in a call leaves the job unchanged. An index given twice is just reset twice.
FaxLog::Change FaxLog::resend(const std::string &id, const std::vector<size_t> &recipients, double now, SentFax &after) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = lookup(id);
    if (!e) return Change::NoSuchJob;
    after = e->fax;
    if (recipients.empty()) return Change::NothingToDo;
    for (size_t i : recipients) {
        if (i >= e->fax.recipients.size()) return Change::BadRecipient;
        if (!transmissionEnded(e->fax.recipients[i].status)) return Change::Busy;
    }
    Entry before = *e;
    bool wasActive = !e->fax.ended();
    for (size_t i : recipients) {
        auto &r = e->fax.recipients[i];
        r.status = Transmission::Pending;
        // The tries start again from 0, so the job is counted as if it were new to this recipient.
        r.tries = 0;
        r.pages = 0;
        r.reason = "to be sent again";
        e->nextTry[i] = now;
    }
    // Sent again means now, also for a fax that had waited for its time.
    e->sendAt = std::min(e->sendAt, now);
    std::string why;
    if (!writeStatus(*e, &why)) {
        *e = std::move(before);
        after = e->fax;
        return Change::NotStored;
    }
    if (!wasActive) active_.push_back(e);
    after = e->fax;
    wake();
    return Change::Done;
}

// Claims a call as well as finding it: the recipient is set to processing and stored before the
// call is returned, so a kill during the call is recognised by load(). `next` covers the
// recipients looked at before a due one was found, and so is complete only when nothing is
// returned.
std::optional<FaxLog::Call> FaxLog::takeDue(double now, double &next) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Noted under the same lock as the search: a change that comes after this search and before
    // waitForWork makes the counter differ, and the wait returns at once instead of missing it.
    seenBySender_ = changes_;
    next = std::numeric_limits<double>::infinity();
    // Ended jobs leave the list; the rest keep the order they came in.
    std::erase_if(active_, [](Entry *e) { return e->fax.ended(); });
    // resend() appends an old job at the end; ordering by id puts it back in its place by arrival.
    std::sort(active_.begin(), active_.end(), [](Entry *a, Entry *b) { return a->fax.id < b->fax.id; });
    for (Entry *e : active_) {
        for (size_t i = 0; i < e->fax.recipients.size(); ++i) {
            auto &r = e->fax.recipients[i];
            if (r.status != Transmission::Pending) continue;
            // Both times must have passed. With sendAt 1000 and nextTry 0 the call is due at 1000;
            // after a busy line with nextTry 1300 it is due at 1300.
            double due = std::max(e->sendAt, e->nextTry[i]);
            if (due > now) {
                next = std::min(next, due);
                continue;
            }
            r.status = Transmission::Processing;
            r.tries += 1;
            r.pages = 0;
            r.reason = "calling";
            std::string why;
            if (!writeStatus(*e, &why)) {
                // Not called while the call cannot be recorded: it would be made again.
                r.status = Transmission::Pending;
                r.tries -= 1;
                r.reason = "the status cannot be stored: " + why;
                // Looks again after 60 device seconds at the latest, and goes on to the other
                // recipients meanwhile.
                next = std::min(next, now + 60);
                continue;
            }
            Call c;
            c.id = e->fax.id;
            c.name = r.name;
            c.number = r.number;
            c.recipient = i;
            c.of = e->fax.recipients.size();
            c.pages = e->fax.pages;
            c.tries = r.tries;
            // The count before this call: the first call to a number gets 0, the second 1.
            c.callToNumber = callsTo_[r.number]++;
            return c;
        }
    }
    return std::nullopt;
}

// pagesSent counts finished pages, so the text names the one after: 1 of 3 sent reads "sending
// page 2 of 3". After the last page the minimum keeps it at "page 3 of 3".
void FaxLog::progress(const Call &call, int pagesSent) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = lookup(call.id);
    if (!e) return;
    auto &r = e->fax.recipients[call.recipient];
    r.pages = pagesSent;
    r.reason = "sending page " + std::to_string(std::min(pagesSent + 1, call.pages)) + " of " + std::to_string(call.pages);
    std::string why;
    writeStatus(*e, &why);  // a page's count is news, not a promise: the next write carries it
}

// The journal line goes first, then the hook, then the status. Memory says completed even if a
// write fails, so the running device does not call again; false tells the caller that one of the
// two records is lacking. The hook runs with mutex_ held and must not call back into the log, or
// it would deadlock.
bool FaxLog::delivered(const Call &call, const std::function<void()> &beforeStatus) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = lookup(call.id);
    if (!e) return false;
    const fs::path folder = fs::path(outbox_) / call.id;
    int fd = ::open((folder / kJournalFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    bool journaled = fd >= 0 && writeAll(fd, "delivered " + std::to_string(call.recipient) + "\n") && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (beforeStatus) beforeStatus();
    auto &r = e->fax.recipients[call.recipient];
    r.status = Transmission::Completed;
    r.pages = call.pages;
    r.reason.clear();
    std::string why;
    bool stored = writeStatus(*e, &why);
    wake();
    return journaled && stored;
}

// Ends a call begun by takeDue, which has already counted the try. With a retry time the reason
// reads like "busy (2 tries); next try at 21:10" and the recipient is pending again; without one
// it is aborted for good unless resend() takes it up.
void FaxLog::notThrough(const Call &call, Answer answer, std::optional<double> retryAt) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = lookup(call.id);
    if (!e) return;
    auto &r = e->fax.recipients[call.recipient];
    r.pages = 0;
    const std::string what = answer == Answer::Busy       ? "busy"
                             : answer == Answer::NoAnswer ? "no answer"
                                                          : "the call failed";
    if (retryAt) {
        r.status = Transmission::Pending;
        r.reason = what + " (" + triesText(r.tries) + "); next try at " + DeviceClock::clockText(*retryAt);
        e->nextTry[call.recipient] = *retryAt;
    } else {
        r.status = Transmission::Aborted;
        r.reason = answer == Answer::Failure ? what : what + " (" + triesText(r.tries) + ")";
    }
    std::string why;
    writeStatus(*e, &why);
    wake();
}

// Called with mutex_ held, which guards the counter.
void FaxLog::wake() {
    ++changes_;
    work_.notify_all();
}

// The condition is tested before sleeping and after each wakeup, so spurious wakeups do not end
// the wait and a change made beforehand is not slept through.
void FaxLog::waitForWork(std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait_until(lock, until, [&] { return stopped_ || changes_ != seenBySender_; });
    seenBySender_ = changes_;
}

// stopped_ is not reset here, so later waits return at once too.
void FaxLog::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    work_.notify_all();
}

bool FaxLog::stopped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

}  // namespace pelmora::device
