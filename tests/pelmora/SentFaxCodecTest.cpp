// The device's answers about its jobs, written and read straight out: byte for byte what the
// JSON writer makes of the same fields, and read as a parser of the whole document would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pelmora/core/SentFax.h"

namespace pelmora {
namespace {

using ordered = nlohmann::ordered_json;

// Checks the encoder and decoder of fax jobs against nlohmann::json. fax() fills a job,
// writersJob() builds the same job as a JSON document, and dump() turns that into the text the
// encoder must match. The decoder is fed the encoder's own output and then hand-made bodies, many
// of them put together by job(), each paired with the words its error must carry or an empty
// string where the read must succeed. The refusal tests put a marker value in the output object
// first, to see that a failed decode leaves it alone.
SentFax fax(const std::string &id) {
    SentFax f;
    f.id = id;
    f.received = "2030-01-07T08:00:00Z";
    // Holds what a writer must escape (quote, backslash, newline, tab, a control byte) next to
    // UTF-8 of two and four bytes. The space after \x01 is needed: a hex escape takes in every hex
    // digit that follows, and c, a and f are such digits.
    f.document = "Letter \"Q1\"\\ \n\t\x01 caf\xc3\xa9 \xf0\x9f\x93\xa0";
    f.pages = 3;
    // The completed recipient's reason must stay empty: the key is not written for that status, so
    // a text here would be lost in the round trip that compares whole faxes.
    f.recipients = {{"Head Office", "0300", Transmission::Completed, 1, 3, ""},
                    {"Branch Office", "0400", Transmission::Aborted, 4, 0, "no answer (4 tries)"},
                    {"Shop", "0600", Transmission::Pending, 0, 0, ""}};
    return f;
}

// The device's job as the JSON writer writes it, keys in the documented order.
ordered writersJob(const SentFax &f) {
    // ordered_json keeps keys in the order of insertion where plain json sorts them by name, so
    // the order of these assignments is part of the expected bytes.
    ordered j;
    j["id"] = f.id;
    j["received"] = f.received;
    j["document"] = f.document;
    // An unset optional leaves its key out altogether; it is not written as null, which the
    // decoder refuses for the sender.
    if (f.delayedTime) j["delayedTime"] = *f.delayedTime;
    if (f.senderName) j["senderName"] = *f.senderName;
    j["pages"] = f.pages;
    ordered rs = ordered::array();
    for (const auto &r : f.recipients) {
        ordered one;
        one["name"] = r.name;
        one["number"] = r.number;
        one["status"] = transmissionName(r.status);
        one["tries"] = r.tries;
        one["pages"] = r.pages;
        // A pending recipient still gets the key, with an empty text.
        if (r.status != Transmission::Completed) one["reason"] = r.reason;
        rs.push_back(std::move(one));
    }
    j["recipients"] = std::move(rs);
    return j;
}

std::string dump(const ordered &j) { return j.dump(-1, ' ', false, ordered::error_handler_t::replace); }

TEST(SentFaxCodec, APageIsWhatTheJsonWriterWritesAndReadsBackWhole) {
    SentFaxPage page;
    page.total = 12345;
    page.offset = 1000;
    page.faxes = {fax("a1"), fax("b2"), fax("c3")};
    // One job gets only the delayed time, one only the sender and one neither, so both keys are
    // seen present and absent.
    page.faxes[1].delayedTime = "21:05";
    page.faxes[2].senderName = "Anna M\xc3\xbcller";
    ordered want;
    want["total"] = page.total;
    want["offset"] = page.offset;
    want["jobs"] = ordered::array();
    for (const auto &f : page.faxes) want["jobs"].push_back(writersJob(f));
    EXPECT_EQ(encodeSentFaxPage(page), dump(want));
    EXPECT_EQ(encodeSentFax(page.faxes[2]), dump(writersJob(page.faxes[2])));
    EXPECT_EQ(encodeSentFaxPage(SentFaxPage{}), R"({"total":0,"offset":0,"jobs":[]})");

    SentFaxPage read;
    ASSERT_TRUE(decodeSentFaxPage(encodeSentFaxPage(page), read).ok());
    EXPECT_EQ(read.total, page.total);
    EXPECT_EQ(read.offset, page.offset);
    EXPECT_EQ(read.faxes, page.faxes);

    // Text that is not UTF-8 (a damaged job folder) is written as the writer replaces it.
    SentFax damaged = fax("d4");
    damaged.document = "bad \xff\xfe end";
    EXPECT_EQ(encodeSentFax(damaged), dump(writersJob(damaged)));
    SentFax back;
    ASSERT_TRUE(decodeSentFax(encodeSentFax(damaged), back).ok());
    // Neither 0xff nor 0xfe can occur in UTF-8, so each is replaced on its own: two bad bytes
    // become two U+FFFD of three bytes each.
    EXPECT_EQ(back.document, "bad \xef\xbf\xbd\xef\xbf\xbd end");
}

const char *const kRecipient = R"({"name":"A","number":"1","status":"aborted","tries":2,"pages":0,"reason":"busy"})";

// The extra text goes between pages and recipients and must bring its own leading comma. A pages
// key in it therefore comes after the built-in 1 and wins, so the case with "pages":7 is read as
// 7.
std::string job(const std::string &recipient = kRecipient, const std::string &extra = "") {
    return R"({"id":"j1","received":"2030-01-07T08:00:00Z","document":"d","pages":1)" + extra + R"(,"recipients":[)" +
           recipient + "]}";
}

TEST(SentFaxCodec, AJobIsReadAsTheWholeDocumentSaysOrRefusedWithWhatIsWrong) {
    struct Case {
        std::string body, error;  // error empty: read
    };
    // Raw strings take \x01 and \xff as plain characters, so the cases that need the real byte are
    // spliced from raw and ordinary literals. Page counts must be written as integers: 1.0 and 1e2
    // are refused although their values are whole. 18446744073709551616 is one more than 64
    // unsigned bits can hold.
    const std::vector<Case> cases = {
        {job(), ""},
        {" \n\t" + job() + " \r\n", ""},
        // Keys it does not know, of any kind and depth, are passed over; of a key given twice
        // the last counts.
        {job(kRecipient, R"(,"x":{"y":[1,-2.5e3,true,false,null,{"z":"\u00e9"}]},"pages":7)"), ""},
        {job(R"({"name":"\u00e9\ud83d\udce0\"\\\/\b\f\n\r\t","number":"1","status":"completed","tries":1,"pages":1})"), ""},
        {"", "not JSON"},
        {job() + "x", "not JSON"},
        {job().substr(0, 40), "not JSON"},
        {job(R"({"name":"a)" "\x01" R"(","number":"1","status":"pending","tries":0,"pages":0})"), "not JSON"},
        {job(R"({"name":"a)" "\xff" R"(","number":"1","status":"pending","tries":0,"pages":0})"), "not JSON"},
        {job(R"({"name":"\ud83d","number":"1","status":"pending","tries":0,"pages":0})"), "not JSON"},
        {job(R"({"name":"\q","number":"1","status":"pending","tries":0,"pages":0})"), "not JSON"},
        {job(kRecipient, R"(,"x":01)"), "not JSON"},
        {job(kRecipient, R"(,"x":[1,])"), "not JSON"},
        {job(kRecipient, R"(,"x":tru)"), "not JSON"},
        {job(kRecipient, ",\"x\":" + std::string(100000, '[')), "not JSON"},
        {"[]", "a job is not an object"},
        {R"({"id":"","received":"t","document":"d","recipients":[{}]})", "a job without id, time or document"},
        {R"({"id":"j","received":1,"document":"d","recipients":[{}]})", "a job without id, time or document"},
        {job(kRecipient, R"(,"delayedTime":2105)"), "a job's delayed time"},
        {job(kRecipient, R"(,"senderName":null)"), "a job's sender"},
        {job(kRecipient, R"(,"pages":-1)"), "a job's pages"},
        {job(kRecipient, R"(,"pages":1.0)"), "a job's pages"},
        {job(kRecipient, R"(,"pages":1e2)"), "a job's pages"},
        {job(kRecipient, R"(,"pages":1000001)"), "a job's pages"},
        {job(kRecipient, R"(,"pages":18446744073709551616)"), "a job's pages"},
        {job(""), "a job without recipients"},
        {R"({"id":"j","received":"t","document":"d","recipients":{}})", "a job without recipients"},
        {job("7"), "a recipient's status"},
        {job(R"({"name":"A","number":"1","status":"lost","tries":0,"pages":0})"), "a recipient's status"},
        {job(R"({"name":"A","number":"1","status":"pending","pages":0})"), "a recipient's status"},
        {job(R"({"name":"A","number":"1","status":"pending","tries":0,"pages":0,"reason":[]})"), "a recipient's reason"},
    };
    for (const auto &c : cases) {
        SentFax f;
        f.id = "kept";
        Status s = decodeSentFax(c.body, f);
        if (c.error.empty()) {
            EXPECT_TRUE(s.ok()) << c.body << ": " << s.message;
            // What a parser of the whole document reads of it.
            auto doc = nlohmann::json::parse(c.body);
            EXPECT_EQ(f.id, doc["id"]);
            EXPECT_EQ(f.pages, doc["pages"].get<int>()) << c.body;
            // Ends the test on a wrong count, because the next check indexes the first recipient.
            ASSERT_EQ(f.recipients.size(), 1u);
            EXPECT_EQ(f.recipients[0].name, doc["recipients"][0]["name"]) << c.body;
        } else {
            // Only the start of the body is printed, since one case is more than 100000 characters
            // long.
            EXPECT_EQ(s.code, PELM_ERR_DEVICE_PROTOCOL) << c.body.substr(0, 200);
            // The parentheses belong to the search, so the reason must match as a whole and not as
            // part of a longer one.
            EXPECT_NE(s.message.find("(" + c.error + ")"), std::string::npos) << c.body.substr(0, 200) << ": " << s.message;
            EXPECT_EQ(f.id, "kept") << "a refused answer leaves the fax alone";
        }
    }
}

TEST(SentFaxCodec, APageIsRefusedWhenItIsNoPageOfJobs) {
    const std::string one = job();
    std::string tooMany = R"({"total":2000,"offset":0,"jobs":[)";
    // Counting up to and including the limit makes one job too many, in text that is otherwise
    // well-formed JSON.
    for (size_t i = 0; i <= kMaxJobsPerPage; ++i) tooMany += (i ? "," : "") + one;
    tooMany += "]}";
    // The first case has the keys in reverse order and must still be read. A page that is wrong as
    // a whole gives the same message whatever the cause, while a bad job inside a good page brings
    // the job's own message.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"jobs":[],"offset":0,"total":0})", ""},
        {R"({"total":1,"offset":0,"jobs":[)" + one + "]}", ""},
        {R"({"total":1,"offset":0,"jobs":[)" + one + "]", "not a list of jobs"},
        {R"({"total":-1,"offset":0,"jobs":[]})", "not a list of jobs"},
        {R"({"total":1,"jobs":[]})", "not a list of jobs"},
        {R"({"total":1,"offset":0,"jobs":{}})", "not a list of jobs"},
        {R"([{"total":1,"offset":0,"jobs":[]}])", "not a list of jobs"},
        {tooMany, "not a list of jobs"},
        // The whole answer is judged JSON before any job in it is judged.
        {R"({"total":1,"offset":0,"jobs":[[]],"x":})", "not a list of jobs"},
        {R"({"total":1,"offset":0,"jobs":[[]]})", "a job is not an object"},
    };
    for (const auto &[body, error] : cases) {
        SentFaxPage page;
        // No body carries this total, so finding it afterwards shows that a refused page was not
        // written to the output.
        page.total = 99;
        Status s = decodeSentFaxPage(body, page);
        if (error.empty()) {
            EXPECT_TRUE(s.ok()) << body << ": " << s.message;
        } else {
            EXPECT_NE(s.message.find("(" + error + ")"), std::string::npos) << body.substr(0, 200) << ": " << s.message;
            EXPECT_EQ(page.total, 99u);
        }
    }
}

}  // namespace
}  // namespace pelmora
