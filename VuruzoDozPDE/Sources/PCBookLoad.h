#pragma once
// The persons of a PC address book made into arranged rows while the library still reads the
// file. The library reads on the dialog's thread and hands the persons it has read to the
// load; other threads make their rows and sort them meanwhile, so that a large book's
// reading, making and sorting overlap instead of following one another. Small books are made
// on the dialog's thread once the read is over: there a thread would cost more than it spares.
//
// The persons count up to the first one without a name or a number; that one ends the load,
// and the persons after it are read (the library checks the whole file) but not taken.
// No library call is made off the dialog's thread: the other threads read only the texts the
// library handed out, which stay the handle's until it is read again or deleted. The handle
// must therefore outlive the load.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "pelmora/Pelmora.h"
#include "platform/ui/Arrangement.h"
#include "platform/ui/SortDescriptor.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class PCBookLoad {
public:
    // `invalidName` and `invalidPhoneNumber` are the log lines of a person that ends the load.
    PCBookLoad(std::vector<vdz::ui::SortDescriptor> descriptors, const char *invalidName,
               const char *invalidPhoneNumber);
    ~PCBookLoad();  // waits for the other threads
    PCBookLoad(const PCBookLoad &) = delete;
    PCBookLoad &operator=(const PCBookLoad &) = delete;

    // The sink to hand PelmGADFile_ReadStreaming, with this load as its context.
    static void take(void *load, int32_t first, const PELMMyFaxTexts *persons, int32_t count);

    // Once the read is over: the log line of the person that ended the load, or null.
    const char *fault() const { return fault_; }
    // After the read succeeded: the rows of the persons taken and then `more` (rows of the
    // book's groups), arranged, their places from 0. Rethrows what failed on another thread.
    vdz::ui::Arrangement finish(vdz::ui::Value::List more);

private:
    struct Person {
        uint16_t id;
        std::string_view name, phoneNumber, company, note;
    };
    // Persons to make rows of, and rows made already that follow them.
    struct Part {
        size_t firstPlace = 0;
        std::vector<Person> persons;
        vdz::ui::Value::List rows;
    };

    void take(const PELMMyFaxTexts *persons, int32_t count);
    void hand(std::vector<Person> persons);
    void work(std::vector<vdz::ui::Arrangement> &made);
    vdz::ui::Arrangement arrange(Part &part) const;
    void stop();

    const std::vector<vdz::ui::SortDescriptor> descriptors_;
    const char *const invalidName_, *const invalidPhoneNumber_;
    const char *fault_ = nullptr;
    size_t taken_ = 0;             // persons handed on, which are the places of the next ones
    std::vector<Person> gathering_;  // persons not yet handed on as a part
    std::vector<Part> early_;        // parts before the other threads were started

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Part> parts_;
    bool over_ = false;
    std::exception_ptr failure_;
    std::vector<std::vector<vdz::ui::Arrangement>> made_;  // each thread's, joined as they come
    std::vector<std::thread> threads_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
