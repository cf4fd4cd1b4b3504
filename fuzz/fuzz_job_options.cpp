// The job options the backend reads: the text the scheduler hands it (its argv[5]), with the
// queue's printer description and without one (a password among the entries is never taken);
// and the fax entries' own option, whose every readable value must encode back to itself.
// Each input is also taken as the entries' JSON text sent in that option, so that the fuzzer
// reaches what the backend makes of the entries without having to find their encoding.
#include <cups/ppd.h>

#include "backend/FaxJobOptions.h"
#include "faxticket/FaxTicket.h"
#include "fuzz/FuzzInput.h"

using vdz::fuzz::require;

namespace {

// The sample queue's description, read once: the backend marks the job's choices in it afresh
// for every job.
ppd_file_t *queuePPD() {
    static ppd_file_t *ppd = [] {
        ppd_file_t *p = ppdOpenFile(VDZ_QUEUE_PPD);
        if (!p) std::abort();
        return p;
    }();
    return ppd;
}

bool oneLine(const std::string &error) { return !error.empty() && error.find_first_of("\r\n") == std::string::npos; }

std::string base64url(std::string_view bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (unsigned char c : bytes) {
        v = (v << 8 | c) & 0xFFFF;
        for (bits += 8; bits >= 6; bits -= 6) out += digits[(v >> (bits - 6)) & 63];
    }
    if (bits > 0) out += digits[(v << (6 - bits)) & 63];
    return out;
}

void readAsTheBackend(const std::string &options) {
    for (ppd_file_t *ppd : {queuePPD(), static_cast<ppd_file_t *>(nullptr)}) {
        std::string error;
        auto fax = vdz::backend::parseFaxJobOptions(options.c_str(), ppd, &error);
        // The reason becomes the backend's ERROR: line, and the scheduler reads its status
        // lines one by one.
        if (!fax) {
            require(oneLine(error));
            continue;
        }
        // A password in the options is never taken.
        require(fax->job.password.empty());
        require(fax->job.recipients.size() <= pelmora::kMaxFaxRecipients + 1);
        if (!ppd)
            for (const auto &[name, value] : fax->job.options) require(name.rfind("ZVFax", 0) == 0);
        fax->job.documentName = "document.pdf";
        if (auto problem = pelmora::faxJobProblem(fax->job)) require(oneLine(*problem));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(vdz::fuzz::text(data, size));
    readAsTheBackend(text);
    readAsTheBackend("ZVFaxImageQuality=Photo " + std::string(vdz::faxticket::kOptionName) + "=" + base64url(text));

    std::string error;
    if (auto entries = vdz::faxticket::decodeOption(text, &error)) {
        std::string value;
        for (const auto &piece : vdz::faxticket::encodeOption(*entries)) value += (value.empty() ? "" : ",") + piece;
        require(vdz::faxticket::decodeOption(value, &error) == entries);
    } else {
        require(oneLine(error));
    }
    return 0;
}
