/*
 * Lists the device's faxes, shows one, cancels one or sends it again. The device program asks
 * isJobsCommand first and then hands over the remaining words and its own way to read a password.
 * runJobsCommand sorts the words, reads the password, calls the matching function for sent faxes
 * and prints the fax that this call filled in. The recipient numbers in that output count from 1
 * and are the ones --recipient takes; inside, they are indexes from 0.
 */
#include "pelmora/tools/abook/JobsCommands.h"

#include <iostream>

#include <openssl/crypto.h>

#include "pelmora/SentFaxes.h"

namespace pelmora::abook {
namespace {

// Overwrites the password when it goes out of scope, which also covers the exceptions thrown by
// failing calls. Pass the text by reference, since a copy would not be covered.
struct Password {
    std::string text;
    ~Password() { OPENSSL_cleanse(text.data(), text.size()); }
};

void printFax(const SentFax &f) {
    std::cout << f.id << "  received " << f.received << "  " << shown(f.document);
    if (f.delayedTime) std::cout << "  at " << *f.delayedTime;
    if (f.senderName) std::cout << "  from " << shown(*f.senderName);
    std::cout << "\n";
    // Printed as i + 1, so the first recipient is 1, as recipientIndexes expects it.
    for (size_t i = 0; i < f.recipients.size(); ++i) {
        const auto &r = f.recipients[i];
        std::cout << "  " << i + 1 << "  " << shown(r.name) << "  " << shown(r.number) << "  " << transmissionName(r.status)
                  << "  " << r.tries << (r.tries == 1 ? " try" : " tries") << ", " << r.pages << " of " << f.pages
                  << (f.pages == 1 ? " page" : " pages");
        if (!r.reason.empty()) std::cout << "  " << shown(r.reason);
        std::cout << "\n";
    }
}

// The indexes (from 1) after --recipient, each given once.
std::vector<size_t> recipientIndexes(const std::vector<std::string> &words) {
    std::vector<size_t> out;
    for (const auto &w : words) {
        // At most three digits reach std::stoul, so it cannot overflow. Zero is refused because
        // the subtraction below would wrap to a huge index.
        if (w.empty() || w.size() > 3 || w.find_first_not_of("0123456789") != std::string::npos || std::stoul(w) == 0)
            usage("--recipient takes numbers from 1 (as \"device job ID\" lists them), not \"" + oneLine(w) + "\"");
        size_t i = std::stoul(w) - 1;
        // Compares the indexes and not the words, so "2" and "02" count as the same recipient.
        for (size_t seen : out)
            if (seen == i) usage("recipient " + w + " is given twice");
        out.push_back(i);
    }
    return out;
}

}  // namespace

bool isJobsCommand(const std::string &sub) { return sub == "jobs" || sub == "job" || sub == "cancel" || sub == "resend"; }

int runJobsCommand(const std::string &sub, const std::vector<std::string> &rest,
                   const std::function<std::string(const Arguments &)> &readPassword) {
    // resend's recipients are numbers after --recipient (one or several, the switch also
    // repeatable), which the general parser would take for positional arguments.
    std::vector<std::string> others, recipientWords;
    bool recipientsGiven = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        // Takes every word up to the next one that begins with "--": "17 --recipient 1 3" leaves
        // "17" for the parser and collects "1" and "3". An id placed right after the numbers would
        // be collected as well, so it belongs before the switch.
        if (sub == "resend" && rest[i] == "--recipient") {
            recipientsGiven = true;
            while (i + 1 < rest.size() && rest[i + 1].rfind("--", 0) != 0) recipientWords.push_back(rest[++i]);
            if (recipientWords.empty()) usage("--recipient needs a number");
            continue;
        }
        others.push_back(rest[i]);
    }
    std::set<std::string> flags;
    if (sub == "jobs") flags.insert("json");
    if (sub == "job") flags.insert("json");
    if (sub == "resend") flags.insert("failed");
    Arguments args("device " + sub, others, {"password-file"}, flags);
    if (sub == "jobs") {
        args.expect(0, "no arguments");
        Password password{readPassword(args)};
        std::vector<SentFax> faxes;
        require(readSentFaxes(password.text, faxes), "");
        // Tested before the empty list, so --json prints JSON even when there are no faxes.
        if (args.flags.count("json")) {
            std::cout << sentFaxListJSON(faxes, true) << "\n";
        } else if (faxes.empty()) {
            std::cout << "the device keeps no faxes\n";
        } else {
            for (const auto &f : faxes) printFax(f);
        }
        return 0;
    }
    args.expect(1, "a job's id");
    const std::string id = args.positional[0];
    Password password{readPassword(args)};
    SentFax fax;
    if (sub == "job") {
        require(readSentFax(password.text, id, fax), "");
        if (args.flags.count("json")) std::cout << sentFaxJSON(fax, true) << "\n";
        else printFax(fax);
        return 0;
    }
    if (sub == "cancel") {
        require(cancelSentFax(password.text, id, fax), "");
        std::cout << "canceled what was still to be sent of " << id << "\n";
        printFax(fax);
        return 0;
    }
    const bool failed = args.flags.count("failed") > 0;
    // Equal means both were given or neither was; exactly one of them has to choose the
    // recipients.
    if (failed == recipientsGiven) usage("resend takes either --failed or --recipient N...");
    std::vector<size_t> chosen;
    if (failed) {
        // The fax is read first to learn which recipients failed. If none did, the command ends
        // here and does not send with an empty choice.
        SentFax now;
        require(readSentFax(password.text, id, now), "");
        chosen = failedRecipients(now);
        if (chosen.empty()) throw Failure{"no recipient of " + oneLine(id) + " failed; nothing was sent again"};
    } else {
        chosen = recipientIndexes(recipientWords);
    }
    require(sendFaxAgain(password.text, id, chosen, fax), "");
    std::cout << "sending " << id << " again to " << chosen.size() << (chosen.size() == 1 ? " recipient\n" : " recipients\n");
    printFax(fax);
    return 0;
}

}  // namespace pelmora::abook
