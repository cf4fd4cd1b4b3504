// A writer for the concurrency and crash tests: adds BATCHES batches of SIZE entries to the
// file through the C interface, and says "committed N" after batch N is stored.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pelmora/Pelmora.h"

namespace {

// Builds each batch as fixed-size records in memory, loads them into a fresh data handle and adds
// that handle to the file, stopping at the first result that is not PELM_OK. The exit code is 2
// for wrong usage, 1 for a failed batch and 0 for a full run.
void putText(std::vector<unsigned char> &rec, size_t at, const std::string &ascii) {
    // Each character takes two bytes, low byte first. The high byte is the zero the record was
    // filled with, so "A" becomes 41 00.
    for (size_t i = 0; i < ascii.size(); ++i) rec[at + 2 * i] = static_cast<unsigned char>(ascii[i]);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pelmora-test-writer PATH TAG BATCHES SIZE\n");
        return 2;
    }
    const char *path = argv[1];
    std::string tag = argv[2];
    long batches = std::atol(argv[3]), size = std::atol(argv[4]);
    for (long b = 0; b < batches; ++b) {
        std::vector<unsigned char> records(static_cast<size_t>(size) * PELM_MYFAX_ENTRY_SIZE, 0);
        for (long i = 0; i < size; ++i) {
            std::vector<unsigned char> rec(PELM_MYFAX_ENTRY_SIZE, 0);
            putText(rec, 2, tag + "-" + std::to_string(b) + "-" + std::to_string(i));
            putText(rec, 68, tag + "-" + std::to_string(b));
            std::copy(rec.begin(), rec.end(), records.begin() + i * PELM_MYFAX_ENTRY_SIZE);
        }
        PELMData *h = PELMData_Create();
        int32_t rc = PELMData_Add_MyFax(h, static_cast<int32_t>(size), records.data());
        if (rc == PELM_OK) rc = PelmGADFile_Add(path, h, 0);
        // Deleted before the result is checked, so the error return frees it too.
        PELMData_Delete(h);
        if (rc != PELM_OK) {
            std::fprintf(stderr, "pelmora-test-writer: batch %ld: 0x%08X\n", b, static_cast<unsigned>(rc));
            return 1;
        }
        std::printf("committed %ld\n", b);
        // Output to a pipe is buffered, and a killed process would lose the line of a batch
        // already stored.
        std::fflush(stdout);
    }
    return 0;
}
