#pragma once
// The one owner of a library data handle: made by PELMData_Create, deleted with its owner on
// every path, early returns and exceptions included.
#include <memory>

#include "pelmora/Pelmora.h"

namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz {

class DataHandle {
public:
    DataHandle() : handle_(PELMData_Create()) {}
    // False when the library could not make a handle.
    explicit operator bool() const { return handle_ != nullptr; }
    PELMData *get() const { return handle_.get(); }

private:
    struct Deleter {
        void operator()(PELMData *handle) const { PELMData_Delete(handle); }
    };
    std::unique_ptr<PELMData, Deleter> handle_;
};

}  // namespace com_brenlo_dvk_print_pde_tavrin4710c_vuruzodoz
