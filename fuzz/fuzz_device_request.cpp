// What a client asks the device, as the device emulator reads it.
#include "fuzz/FuzzInput.h"
#include "pelmora/core/DeviceProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (auto password = pelmora::decodeReadRequest(vdz::fuzz::text(data, size)))
        vdz::fuzz::require(pelmora::decodeReadRequest(pelmora::encodeReadRequest(*password)) == password);
    return 0;
}
