#pragma once
// How the backend hands a job to the device: the document from the spool (or from the filter
// before it) read piece by piece, never held whole, and the job named by the scheduler's own id
// for it, so that a job run again (after a time-out, a killed backend, a restarted scheduler)
// is stored by the device only once.
#include <string>

#include "pelmora/core/FaxDocument.h"
#include "pelmora/core/Status.h"

namespace vdz::backend {

// The job's job-uuid from the options the scheduler gives the backend; without one (a
// scheduler that passes none), an id made of the queue, the job id and its creation time,
// which is as unique on this scheduler.
std::string jobUUIDOf(const char *options, const char *jobId);

// The document to send: the file named by the scheduler, or standard input copied into an
// unnamed temporary file (in TMPDIR) so that it can be read twice (its digest travels before
// it). `fd` is to be closed by the caller.
pelmora::Status openDocument(int argc, char **argv, int &fd, pelmora::FaxDocument &document);

// What an administrator runs when the device shows another certificate than the queue pins
// (after the device renewed it): the lpadmin line with the fingerprint it shows now. Empty
// when the failure names none.
std::string repinningHint(const std::string &failure, const std::string &address);

}  // namespace vdz::backend
