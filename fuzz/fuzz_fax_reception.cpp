// A fax job as the device emulator receives it, the body of a POST to its fax job path: read
// and checked whole, judged, and stored in an outbox like every job the device takes. Whatever
// is stored is one folder holding job.json and the document, byte for byte.
#include <fstream>

#include "fuzz/FuzzInput.h"
#include "pelmora/core/FaxJob.h"
#include "pelmora/tools/device/Outbox.h"

using vdz::fuzz::require;

namespace {

namespace fs = std::filesystem;

bool sameJob(const pelmora::FaxJob &a, const pelmora::FaxJob &b) {
    return a.password == b.password && a.recipients == b.recipients && a.delayedSend == b.delayedSend &&
           a.delayedTime == b.delayedTime && a.senderName == b.senderName && a.options == b.options &&
           a.documentName == b.documentName && a.jobUUID == b.jobUUID;
}

std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    pelmora::FaxUpload upload;
    pelmora::Status s = pelmora::decodeFaxUpload(vdz::fuzz::text(data, size), upload);
    // A refusal's reason goes back to the sender, whose backend shows it as one status line.
    if (!s.ok()) {
        require(!s.message.empty() && s.message.find_first_of("\r\n") == std::string::npos);
        return 0;
    }
    // What the device reads, a client can send again and get the same job.
    const std::string again = pelmora::encodeFaxUpload(upload.job, upload.document);
    pelmora::FaxUpload back;
    require(pelmora::decodeFaxUpload(again, back).ok() && sameJob(back.job, upload.job) && back.document == upload.document);

    if (auto problem = pelmora::faxJobProblem(upload.job)) {
        require(problem->find_first_of("\r\n") == std::string::npos);
        return 0;
    }
    static const fs::path folder = vdz::fuzz::scratch() / "outbox";
    static pelmora::device::Outbox outbox = [] {
        std::string why;
        if (!pelmora::device::Outbox::prepare(folder.string(), &why)) std::abort();
        return pelmora::device::Outbox(folder.string());
    }();
    std::string id, why;
    require(outbox.store(upload.job, upload.document, id, &why));
    std::vector<fs::path> stored;
    for (const auto &e : fs::recursive_directory_iterator(folder)) stored.push_back(e.path());
    require(stored.size() == 3);
    require(slurp(folder / id / upload.job.documentName) == upload.document);
    require(fs::is_regular_file(folder / id / "job.json"));
    (void)pelmora::device::describeStoredJob(upload.job, upload.document);
    fs::remove_all(folder / id);
    return 0;
}
