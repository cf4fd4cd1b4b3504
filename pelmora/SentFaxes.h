#pragma once
/*
 * Pelmora's C++ interface to the faxes the device was given: what became of each, for every
 * recipient, and the two things a user can still do about one (cancel what is not yet sent,
 * send it again).
 *
 * Every call is one or more short HTTPS connections to the device named in the library's
 * settings (see Pelmora.h: the settings file; "pelmora-abook device setup" writes it), with
 * its pinned certificate and the settings' time-out, like the device address book's read.
 * The password is the device's, as the user types it; the library keeps no copy of it after
 * a call. Results are pelmora::Status values with the PELM_ codes of Pelmora.h:
 *
 *   PELM_ERR_NO_DEVICE, PELM_ERR_SETTINGS     no device is set up, or the settings are unreadable
 *   PELM_ERR_PASSWORD                         the device refused the password
 *   PELM_ERR_DEVICE_UNREACHABLE, _CERTIFICATE, _PROTOCOL   as for the address book
 *   PELM_ERR_INVALID_ARGUMENT                 no such job, or nothing of it is left to change;
 *                                             the message gives the device's reason
 *
 * The types (pelmora/core/SentFax.h): a SentFax holds the device's id of the job, the time it
 * was received (UTC, "YYYY-MM-DDTHH:MM:SSZ"), the document's name, the delayed time "HH:MM"
 * when it waits for one, the sender's name when given, the document's pages, and per
 * recipient its name, number, Transmission status (pending, processing, completed, canceled,
 * aborted), the calls tried, the pages sent and the reason it stands where it stands.
 *
 * The calls are safe to make from any thread; each is independent of the others.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "pelmora/core/SentFax.h"
#include "pelmora/core/Status.h"

namespace pelmora {

// One page of the device's jobs, newest first, from `offset` (at most kMaxJobsPerPage).
Status readSentFaxPage(std::string_view password, size_t offset, size_t limit, SentFaxPage &page);
// Every job, newest first, read page by page.
Status readSentFaxes(std::string_view password, std::vector<SentFax> &faxes);
// One job by its id.
Status readSentFax(std::string_view password, const std::string &id, SentFax &fax);
// Cancels the recipients of the job that are still pending (all of them for a fax that
// waits for its delayed time); one being called goes on. `after` is the job as it is then.
Status cancelSentFax(std::string_view password, const std::string &id, SentFax &after);
// Sends the job again at once to the recipients at `recipients` (indexes from 0 into
// SentFax::recipients), each of which must have ended (completed, canceled or aborted).
Status sendFaxAgain(std::string_view password, const std::string &id, const std::vector<size_t> &recipients,
                    SentFax &after);
// The recipients whose transmission failed (aborted), as indexes for sendFaxAgain.
std::vector<size_t> failedRecipients(const SentFax &fax);

}  // namespace pelmora
