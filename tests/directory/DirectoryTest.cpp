// The directory source against real slapd servers: the shared 100,000-person directory for
// searches, paging, limits and groups, and small servers of a test's own for the faults.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pelmora/Directory.h"
#include "platform/text/CaseFolding.h"
#include "tests/directory/PrivateDirectory.h"
#include "tests/pelmora/PelmoraTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vdz::directorytest {
namespace {

namespace fs = std::filesystem;
using namespace pelmora::directory;
using pelmora::Status;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests the directory source and the pelmora-abook tool that uses it. The first tests check filter
// escaping and settings without a server; the next ones search the shared directory, often
// comparing with what ldapsearch returns for the same filter. The fault tests start small servers
// of their own, because they refuse TLS, freeze or stop them, which would disturb the other users
// of the shared one. The last fixture runs the tool as a separate process with private folders.
// This helper gives null after a failed open, so callers check the pointer before using it.
std::unique_ptr<Directory> openOrFail(const Settings &s) {
    std::unique_ptr<Directory> d;
    Status st = Directory::open(s, d);
    EXPECT_TRUE(st.ok()) << st.message;
    return d;
}

// Sorted, so results can be compared with another list whatever order they came in, and duplicates
// end up next to each other.
std::vector<std::string> dnsOf(const Result &r) {
    std::vector<std::string> dns;
    for (const auto &e : r.entries) dns.push_back(e.dn);
    std::sort(dns.begin(), dns.end());
    return dns;
}

// Keeps the order of the entries, unlike dnsOf, so a test can also check how the search sorted
// them.
std::vector<std::string> namesOf(const std::vector<Entry> &entries) {
    std::vector<std::string> names;
    for (const auto &e : entries) names.push_back(e.name);
    return names;
}

fs::path passwordFile(const fs::path &dir, const std::string &password, fs::perms perms = fs::perms::owner_read |
                                                                                           fs::perms::owner_write) {
    // The name comes from a hash of the password, so different passwords in one folder get
    // separate files, and the permissions of one do not touch another.
    fs::path p = dir / ("password-" + std::to_string(std::hash<std::string>{}(password)));
    std::ofstream(p) << password;  // no line end: ldapsearch -y takes the file whole
    fs::permissions(p, perms);
    return p;
}

// The expected values show the rule: parentheses, star, backslash, control characters and every
// byte beyond ASCII become a backslash and two hex digits. It works on bytes, not characters, so
// "ë" gives two escapes and "東" three. The length given with "a\0b" keeps the NUL inside the
// string.
TEST(DirectoryFilter, EscapesWhatWouldChangeTheFilter) {
    struct Case {
        std::string text, escaped;
    } cases[] = {
        {"Smith", "Smith"},
        {"*", "\\2a"},
        {"(cn=*)", "\\28cn=\\2a\\29"},
        {")(objectClass=*", "\\29\\28objectClass=\\2a"},
        {"back\\slash", "back\\5cslash"},
        {std::string("a\0b", 3), "a\\00b"},
        {"Zoë", "Zo\\c3\\ab"},
        {"東", "\\e6\\9d\\b1"},
        {"tab\there", "tab\\09here"},
        {"", ""},
    };
    // Prints the escaped form on failure, which stays readable even when the text holds a NUL.
    for (const auto &c : cases) EXPECT_EQ(escapeFilterValue(c.text), c.escaped) << c.escaped;
}

TEST(DirectoryFilter, SearchTextStaysInsideItsSubstrings) {
    Settings s;
    s.base = kBase;
    s.filter = "(objectClass=inetOrgPerson)";
    // An empty text drops the substring parts altogether. Persons must still have a fax number,
    // while groups are matched by class alone, since they carry no number themselves.
    EXPECT_EQ(searchFilter(s, ""),
              "(|(&(facsimileTelephoneNumber=*)(objectClass=inetOrgPerson))"
              "(&(|(objectClass=groupOfNames)(objectClass=groupOfUniqueNames))))");
    // The text tries to close its substring and add a condition of its own. Its parentheses and
    // star come out as \29, \28 and \2a, so the structure of the filter is unchanged. Persons are
    // matched by displayName, cn or fax number, groups by cn only.
    EXPECT_EQ(searchFilter(s, "a)(x=*"),
              "(|(&(facsimileTelephoneNumber=*)(objectClass=inetOrgPerson)(|(displayName=*a\\29\\28x=\\2a*)"
              "(cn=*a\\29\\28x=\\2a*)(facsimileTelephoneNumber=*a\\29\\28x=\\2a*)))"
              "(&(|(objectClass=groupOfNames)(objectClass=groupOfUniqueNames))(cn=*a\\29\\28x=\\2a*)))");
}

TEST(DirectorySettings, RefusesWhatCouldReachOutsideItsField) {
    struct Case {
        const char *what;
        std::function<void(Settings &)> change;
    } cases[] = {
        {"http URI", [](Settings &s) { s.uri = "http://localhost"; }},
        {"two servers", [](Settings &s) { s.uri = "ldap://a ldap://b"; }},
        {"no base", [](Settings &s) { s.base.clear(); }},
        {"filter that closes early", [](Settings &s) { s.filter = "(a=b))(|(c=d)"; }},
        {"filter without parentheses", [](Settings &s) { s.filter = "objectClass=person"; }},
        {"attribute with a parenthesis", [](Settings &s) { s.attributes.fax = "fax)(cn=*"; }},
        {"bind DN without password", [](Settings &s) { s.bindDn = "cn=x"; }},
        {"time-out", [](Settings &s) { s.timeoutMs = 5; }},
        {"limit", [](Settings &s) { s.sizeLimit = 0; }},
    };
    for (const auto &c : cases) {
        Settings s;
        s.uri = "ldap://localhost";
        s.base = kBase;
        // The settings pass before the change, so the refusal below can only come from the one
        // field that the case alters.
        ASSERT_TRUE(s.check().ok());
        c.change(s);
        Status st = s.check();
        EXPECT_EQ(st.code, kBadSettings) << c.what;
    }
}

// ---- The shared 100,000-person directory ------------------------------------------------

class SharedDirectory : public ::testing::Test {
protected:
    SharedServer server = sharedServer();
    Settings settings = server.settings();
};

TEST_F(SharedDirectory, FindsWhatLdapsearchFindsForTheSameFilter) {
    // The highest limit allowed, so that no result is cut short and the comparison with ldapsearch
    // covers whole sets.
    settings.sizeLimit = Settings::kMaxSizeLimit;
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    // A mix of plain words, bare filter characters, letters beyond ASCII, a string with a NUL at
    // its end, part of a number and a group name. "Nofax" belongs to a person who must not appear.
    const std::string texts[] = {"Schmidt", "anna kr", "*", "(", ")", "\\", "Zoë", "müller", "ünal", "東京",
                                 std::string("a\0", 2), "+49 30 1000", "team", "Shown", "Nofax"};
    for (const auto &text : texts) {
        Result result;
        Status st = directory->search(text, result);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_FALSE(result.more);
        // The independent client gets the very filter that the search builds, so a difference
        // points at paging or result handling and not at the filter.
        auto expected = ldapsearchDns(settings, searchFilter(settings, text));
        // ldapsearch sees persons without fax numbers nowhere: the filter asks for one.
        EXPECT_EQ(dnsOf(result), expected) << escapeFilterValue(text);
    }
}

TEST_F(SharedDirectory, SpecialCharactersFindOnlyTheEntriesThatHoldThem) {
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    struct Case {
        std::string text;
        // The complete list of expected names in order; an empty list means that nothing may be
        // found.
        std::vector<std::string> names;
    } cases[] = {
        {"*", {"Star * Power"}},
        {"(Left)", {"Paren (Left) Right"}},
        {"t) R", {"Paren (Left) Right"}},
        {"\\", {"Back\\slash Person"}},
        {"ZOË", {"Zoë Müller"}},
        {"Çelik", {"Ünal Çelik"}},
        {"東京", {"東京 Office"}},
        {std::string("Star\0", 5), {}},
        {"Nofax", {}},  // a person without a fax number is never shown
    };
    // Compared whole, so an unescaped "*" that matched everybody would fail at once. "ZOË" finding
    // "Zoë Müller" also shows that case is ignored beyond ASCII.
    for (const auto &c : cases) {
        Result result;
        ASSERT_TRUE(directory->search(c.text, result).ok());
        EXPECT_EQ(namesOf(result.entries), c.names) << escapeFilterValue(c.text);
    }
}

TEST_F(SharedDirectory, PagesPastTheServersLimitUpToOurs) {
    // Unpaged, the server stops at its limit.
    auto r = vdz::test::run({"/usr/bin/ldapsearch", "-LLL", "-x", "-ZZ", "-H", settings.uri, "-b", kBase,
                             "(facsimileTelephoneNumber=*)", "1.1"},
                            {{"LDAPTLS_CACERT", settings.caFile}});
    EXPECT_EQ(r.status, 4) << r.err;  // sizeLimitExceeded
    // The attribute list "1.1" asks for no attributes, so each entry prints its dn line and an
    // empty line: three entries would give six line ends, and half of them is the count.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') / 2, kServerSizeLimit);

    settings.sizeLimit = 5000;
    // 5000 is no multiple of 700: seven full pages give 4900 entries, so the limit falls inside
    // the eighth page and the search has to cut there.
    settings.pageSize = 700;
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    Result result;
    ASSERT_TRUE(directory->search("", result).ok());
    EXPECT_EQ(result.entries.size(), 5000u);
    EXPECT_TRUE(result.more);
    auto dns = dnsOf(result);
    // adjacent_find sees only neighbours, which is enough because dnsOf has sorted the list.
    EXPECT_EQ(std::adjacent_find(dns.begin(), dns.end()), dns.end()) << "an entry came twice";

    // Exactly as many as match: all of them, and no "more".
    Result schmidt;
    ASSERT_TRUE(directory->search("Schmidt", schmidt).ok());
    auto expected = ldapsearchDns(settings, searchFilter(settings, "Schmidt"));
    // These two bounds keep the test meaningful: more matches than the server gives unpaged, so
    // paging is needed, and fewer than our limit, so nothing may be cut.
    ASSERT_GT(expected.size(), static_cast<size_t>(kServerSizeLimit));
    ASSERT_LT(expected.size(), 5000u);
    EXPECT_EQ(dnsOf(schmidt), expected);
    EXPECT_FALSE(schmidt.more);
}

TEST_F(SharedDirectory, SaysMoreWhenOurLimitOrTheServersIsReached) {
    settings.sizeLimit = 50;
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    Result result;
    ASSERT_TRUE(directory->search("a", result).ok());
    // The limit is exact: 50 entries are handed over, and the existence of further ones shows only
    // in the flag.
    EXPECT_EQ(result.entries.size(), 50u);
    EXPECT_TRUE(result.more);
    EXPECT_EQ(moreFoundText(result.entries.size()), "more than 50 found; type more to narrow");

    // Exactly the limit: whole, no "more".
    Result team;
    settings.sizeLimit = 4;
    auto four = openOrFail(settings);
    ASSERT_TRUE(four->search("team", team).ok());  // Sales Team only
    EXPECT_FALSE(team.more);

    vdz::test::TempDir dir;
    // Fresh settings from the server, so the small limits set above do not carry over to this
    // bind.
    Settings limited = server.settings();
    limited.bindDn = kLimitedDn;
    limited.passwordFile = passwordFile(dir.path(), kLimitedPassword).string();
    auto bound = openOrFail(limited);
    ASSERT_TRUE(bound);
    Result cut;
    ASSERT_TRUE(bound->search("", cut).ok());
    // A search cut at 200 entries for this user still returns ok, with the entries received so far
    // and the flag set, and is not reported as a fault.
    EXPECT_EQ(cut.entries.size(), 200u);
    EXPECT_TRUE(cut.more);
}

TEST_F(SharedDirectory, SortsAsThePickerAndMapsTheAttributes) {
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    Result result;
    ASSERT_TRUE(directory->search("Anna Sch", result).ok());
    // Makes sure that the loop below has enough neighbours to compare; with one entry or none it
    // would pass without checking anything.
    ASSERT_GT(result.entries.size(), 10u);
    for (size_t i = 1; i < result.entries.size(); ++i) {
        const auto &a = result.entries[i - 1], &b = result.entries[i];
        int c = vdz::text::compareCaseInsensitive(a.name, b.name);
        // The order runs from Z to A without regard to case, and equal names are ordered by fax
        // number, also downwards. "Anna Schulz" therefore comes before "Anna Schmidt".
        EXPECT_TRUE(c > 0 || (c == 0 && vdz::text::compareCaseInsensitive(a.fax, b.fax) >= 0)) << a.name << " / " << b.name;
    }

    Result shown;
    ASSERT_TRUE(directory->search("Real Name", shown).ok());  // cn, found by the name fields
    ASSERT_EQ(shown.entries.size(), 1u);
    const Entry &e = shown.entries[0];
    EXPECT_EQ(e.name, "Shown Name");  // displayName first
    EXPECT_EQ(e.fax, "+1 555 0106");
    EXPECT_EQ(e.company, "Display Co");
    EXPECT_EQ(e.note, "Director");  // title, as it has no description
    EXPECT_FALSE(e.group);

    // The attribute mapping can be replaced per connection. For the same person, name now comes
    // from cn, company from title and note from sn, giving "Real Name", "Director" and "Name". The
    // name attributes also decide what a search looks in.
    Settings mapped = settings;
    mapped.attributes.name = {"cn"};
    mapped.attributes.note = {"sn"};
    mapped.attributes.company = "title";
    auto other = openOrFail(mapped);
    Result again;
    ASSERT_TRUE(other->search("Real Name", again).ok());
    ASSERT_EQ(again.entries.size(), 1u);
    EXPECT_EQ(again.entries[0].name, "Real Name");
    EXPECT_EQ(again.entries[0].company, "Director");
    EXPECT_EQ(again.entries[0].note, "Name");
    Result byDisplayName;
    ASSERT_TRUE(other->search("Shown", byDisplayName).ok());
    EXPECT_TRUE(byDisplayName.entries.empty());  // displayName is no name field any more
}

TEST_F(SharedDirectory, GroupsGiveTheirMembersWithAFaxNumber) {
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    struct Case {
        std::string group;
        // The exact number of members expected, while the names that follow are only a sample that
        // must be among them.
        size_t members;
        std::vector<std::string> some;
    } cases[] = {
        {"Sales Team", 24, {"Anna Schmidt"}},  // 25 members, one without fax
        {"Board", 2, {"Star * Power", "Zoë Müller"}},  // one without fax, one gone
        {"Night Shift", 2, {}},  // groupOfUniqueNames, one member with its unique id
        {"Big Group", 38, {}},
    };
    for (const auto &c : cases) {
        Result found;
        ASSERT_TRUE(directory->search(c.group, found).ok());
        // A search matches substrings and may return more than the group, so the entry is picked
        // by its full name.
        auto g = std::find_if(found.entries.begin(), found.entries.end(), [&](const Entry &e) { return e.name == c.group; });
        // Must be an ASSERT: the iterator is dereferenced next, which is not allowed when it is
        // end().
        ASSERT_NE(g, found.entries.end()) << c.group;
        EXPECT_TRUE(g->group);
        // A group entry has no number of its own; its numbers come only from members().
        EXPECT_TRUE(g->fax.empty());
        std::vector<Entry> members;
        Status st = directory->members(*g, members);
        ASSERT_TRUE(st.ok()) << st.message;
        EXPECT_EQ(members.size(), c.members) << c.group;
        auto names = namesOf(members);
        for (const auto &n : c.some) EXPECT_THAT(names, ::testing::Contains(n)) << c.group;
        for (const auto &m : members) EXPECT_FALSE(m.fax.empty());
    }
}

TEST_F(SharedDirectory, ACancelledSearchEndsAndTheConnectionServesTheNext) {
    settings.sizeLimit = Settings::kMaxSizeLimit;
    // Small pages make the full search take many round trips, so it is still running when the flag
    // changes.
    settings.pageSize = 100;
    auto directory = openOrFail(settings);
    ASSERT_TRUE(directory);
    // Written by the helper thread while the search reads it, so it has to be atomic.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    Result result;
    Status st = directory->search("", result, &cancel);  // every person: far longer than 20 ms
    // Joined before any check, because destroying a thread that is still joinable ends the whole
    // program, and the thread refers to the local flag.
    canceller.join();
    EXPECT_EQ(st.code, kCancelled) << st.message;

    std::atomic<bool> already{true};
    // A flag that is set before the call also cancels, even for a search that would find
    // something.
    EXPECT_EQ(directory->search("Schmidt", result, &already).code, kCancelled);
    Result next;
    // Runs on the same connection after two cancelled searches, so left-over replies of those must
    // not show up in this result.
    ASSERT_TRUE(directory->search("Zoë", next).ok());
    EXPECT_THAT(namesOf(next.entries), ElementsAre("Zoë Müller"));
}

TEST_F(SharedDirectory, LdapsAndBindAsAPerson) {
    vdz::test::TempDir dir;
    Settings s = settings;
    // Uses the server's ldaps address, where TLS starts with the connection itself instead of
    // being requested on a plain one. The same CA file applies.
    s.uri = server.ldapsUri;
    s.bindDn = kReaderDn;
    s.passwordFile = passwordFile(dir.path(), kReaderPassword).string();
    auto directory = openOrFail(s);
    ASSERT_TRUE(directory);
    Result result;
    ASSERT_TRUE(directory->search("Star", result).ok());
    EXPECT_THAT(namesOf(result.entries), ::testing::Contains("Star * Power"));
}

// ---- Faults, each one line -------------------------------------------------------------

TEST(DirectoryFaults, EachFaultIsOneClearFailure) {
    vdz::test::TempDir dir;
    // Two servers that differ in TLS support: most cases change one setting of the first, the
    // others need one that cannot start TLS.
    PrivateDirectory tls(dir.path() / "tls", baseLdif());
    PrivateDirectory plainServer(dir.path() / "plain", baseLdif(), {.tls = false});
    struct {
        Settings settings() const { return s; }
        Settings s;
    } plain{[&] { Settings s = plainServer.settings(); s.caFile = tls.caFile().string(); return s; }()};
    fs::path other = otherCA(dir.path() / "other");
    fs::path goodPassword = passwordFile(dir.path(), kReaderPassword);
    fs::path wrongPassword = passwordFile(dir.path(), "wrong");
    // The added "x" gives this password a file name of its own; with the same password it would
    // loosen the permissions of goodPassword's file. It also still contains the reader's password,
    // so the check for leaks into messages covers it.
    fs::path openPassword = passwordFile(dir.path(), kReaderPassword + std::string("x"),
                                         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Keeps everything valid except the address, where nothing is expected to listen.
    auto closed = [&] {
        Settings s = tls.settings();
        s.uri = "ldap://127.0.0.1:1";
        return s;
    };
    struct Case {
        const char *what;
        Settings settings;
        // Callers tell faults apart by this code, so each case checks it as well as a part of the
        // message.
        int32_t code;
        std::string says;
    } cases[] = {
        {"nothing listens", closed(), kUnreachable, "cannot be reached"},
        {"StartTLS refused", plain.settings(), kTls, "refused TLS"},
        {"certificate of another CA",
         [&] { Settings s = tls.settings(); s.caFile = other.string(); return s; }(), kTls, "not trusted"},
        {"ldaps with another CA",
         [&] { Settings s = tls.settings(); s.uri = tls.ldapsUri(); s.caFile = other.string(); return s; }(), kTls,
         "not trusted"},
        {"wrong password",
         [&] { Settings s = tls.settings(); s.bindDn = kReaderDn; s.passwordFile = wrongPassword.string(); return s; }(),
         kBindRefused, "refused the bind as " + std::string(kReaderDn)},
        {"password file others can read",
         [&] { Settings s = tls.settings(); s.bindDn = kReaderDn; s.passwordFile = openPassword.string(); return s; }(),
         kBadSettings, "others can read it"},
        {"base not there", [&] { Settings s = tls.settings(); s.base = "ou=nowhere,dc=vuruzo,dc=test"; return s; }(), kNoBase,
         "ou=nowhere,dc=vuruzo,dc=test is not on the directory server"},
        {"password without TLS",
         [&] { Settings s = plain.settings(); s.bindDn = kReaderDn; s.passwordFile = goodPassword.string(); return s; }(),
         kTls, "refused TLS"},
    };
    for (auto &c : cases) {
        std::unique_ptr<Directory> d;
        Status st = Directory::open(c.settings, d);
        EXPECT_EQ(st.code, c.code) << c.what << ": " << st.message;
        // A failed open leaves the pointer empty, so no half-opened connection can be used.
        EXPECT_FALSE(d) << c.what;
        EXPECT_THAT(st.message, HasSubstr(c.says)) << c.what;
        EXPECT_EQ(st.message.find('\n'), std::string::npos) << c.what;
        // Checked for every case, because messages are shown to users and must not carry the
        // password.
        EXPECT_THAT(st.message, Not(HasSubstr(kReaderPassword))) << c.what;
    }
    // Only the setting says so: a password over a connection without TLS.
    Settings allowed = plain.settings();
    // With plain set, the same server, bind DN and password file that failed with kTls in the
    // table are accepted.
    allowed.plain = true;
    allowed.bindDn = kReaderDn;
    allowed.passwordFile = goodPassword.string();
    std::unique_ptr<Directory> d;
    Status st = Directory::open(allowed, d);
    EXPECT_TRUE(st.ok()) << st.message;
}

TEST(DirectoryFaults, AServerThatStopsAnsweringEndsInTheTimeOut) {
    vdz::test::TempDir dir;
    PrivateDirectory server(dir.path() / "slapd", baseLdif());
    Settings s = server.settings();
    // Short enough for a quick test; the same number must appear in the message checked below.
    s.timeoutMs = 300;
    // Opened while the server still answers, so the later search waits on an established
    // connection and not on a new one.
    auto directory = openOrFail(s);
    ASSERT_TRUE(directory);
    // Stopped, the server's kernel still takes connections but nothing answers.
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    // The signal is delivered when the server is next scheduled; searched before, it answers.
    auto state = [&] {
        // The state letter follows the program name, which stands in parentheses and may itself
        // contain some, hence the search for the last one. In "123 (slapd) T 1" it is at position
        // 10 and the state at 12. An unreadable or short file gives '?', which never counts as
        // stopped.
        std::ifstream in("/proc/" + std::to_string(server.pid()) + "/stat");
        std::string all((std::istreambuf_iterator<char>(in)), {});
        auto close = all.rfind(')');
        return close == std::string::npos || close + 2 >= all.size() ? '?' : all[close + 2];
    };
    // Waits up to 2000 steps of a millisecond, about two seconds, for the state 'T'.
    for (int i = 0; i < 2000 && state() != 'T'; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(state(), 'T');
    Result result;
    // Three different places to hang: a search on an open connection, the opening of a new one,
    // and below the TLS handshake of an ldaps connection. Each must end by itself with kTimedOut.
    Status searching = directory->search("Reader", result);
    std::unique_ptr<Directory> again;
    Status opening = Directory::open(s, again);
    Settings ldaps = s;
    ldaps.uri = server.ldapsUri();
    Status handshake = Directory::open(ldaps, again);
    ::kill(server.pid(), SIGCONT);
    // Looked at only after the server has been resumed, so a failed expectation does not leave it
    // frozen.
    EXPECT_EQ(searching.code, kTimedOut) << searching.message;
    EXPECT_EQ(opening.code, kTimedOut) << opening.message;
    EXPECT_EQ(handshake.code, kTimedOut) << handshake.message;
    EXPECT_THAT(opening.message, HasSubstr("did not answer within 300 ms"));

    // Gone while connected: the next search says so.
    server.stop();
    // A closed connection is a different fault from a silent one: this must be kUnreachable, not a
    // time-out.
    Status gone = directory->search("Reader", result);
    EXPECT_EQ(gone.code, kUnreachable) << gone.message;
}

}  // namespace
}  // namespace vdz::directorytest

namespace vdz::directorytest {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads bytes unchanged, so line ends can be compared exactly. A file that cannot be opened gives
// an empty string.
std::string slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the tool as a user would, with its settings in scratch folders. The system file does not
// exist until a test writes it, so each test starts with no directory set up.
class DirectoryTool : public ::testing::Test, public pelmora::test::PrivateFolders {
protected:
    SharedServer server = sharedServer();
    fs::path systemFile = scratch() / "etc" / "directory.json";
    vdz::test::ScopedEnv system{"PELMORA_SYSTEM_DIRECTORY_SETTINGS", systemFile.string()};
    vdz::test::ScopedEnv user{"PELMORA_DIRECTORY_SETTINGS", std::nullopt};

    // Puts the path of the program in front of the arguments and passes an environment of its own,
    // in which the system settings file is the one under scratch.
    vdz::test::ProcessResult abook(std::vector<std::string> args) {
        args.insert(args.begin(), pelmora::test::tool("pelmora-abook").string());
        auto e = env();
        e["PELMORA_SYSTEM_DIRECTORY_SETTINGS"] = systemFile.string();
        return vdz::test::run(args, e);
    }
    // This file and the kept password lie side by side in the user's configuration folder; the
    // tool writes both during setup, and the tests only read them.
    fs::path userFile() const { return scratch() / "config-xdg" / "pelmora" / "directory.json"; }
    fs::path keptPassword() const { return scratch() / "config-xdg" / "pelmora" / "directory-password"; }
};

TEST_F(DirectoryTool, SetUpShowSearchPerUserOverTheSystemsFile) {
    // The steps of this test build on each other: no settings, then only the system's, then the
    // user's own over them.
    auto none = abook({"directory", "show"});
    EXPECT_EQ(none.status, 1);
    EXPECT_THAT(none.err, HasSubstr("no directory is set up; use: pelmora-abook directory setup URI --base DN"));

    // The administrator's file serves a user who has none.
    fs::create_directories(systemFile.parent_path());
    // The limit of 5 marks these settings: the cut at 5 entries below shows that the system file
    // was really used.
    std::ofstream(systemFile) << R"({"format": 1, "uri": ")" << server.uri << R"(", "base": ")" << kBase
                              << R"(", "caFile": ")" << server.caFile << R"(", "sizeLimit": 5})";
    auto shown = abook({"directory", "show"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_THAT(shown.out, HasSubstr("settings " + systemFile.string() + "\n"));
    auto cut = abook({"directory", "search", "Anna"});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_THAT(cut.out, HasSubstr("more than 5 found; type more to narrow\n"));

    fs::path given = scratch() / "given-password";
    // Ends with a line end, as an editor would leave it. The bind must still succeed, so the line
    // end may not count as part of the password.
    std::ofstream(given) << kReaderPassword << "\n";
    auto setup = abook({"directory", "setup", server.uri, "--base", kBase, "--bind-dn", kReaderDn, "--password-file",
                        given.string(), "--ca-file", server.caFile});
    ASSERT_EQ(setup.status, 0) << setup.err;
    EXPECT_THAT(setup.out, HasSubstr("set up in " + userFile().string()));
    // The mask keeps only the permission bits. Both files must be readable and writable by their
    // owner alone, since a password file that others can read is refused when opening.
    EXPECT_EQ(fs::status(userFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(keptPassword()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The tool keeps its own copy of the password with exactly one line end, so the given file is
    // not needed afterwards.
    EXPECT_EQ(slurp(keptPassword()), std::string(kReaderPassword) + "\n");
    // The settings file may name the password file but must not contain the password itself.
    EXPECT_THAT(slurp(userFile()), Not(HasSubstr(kReaderPassword)));

    auto mine = abook({"directory", "show"});
    // The system file still exists, so this shows that the user's own file goes first.
    EXPECT_THAT(mine.out, HasSubstr("settings " + userFile().string() + "\n"));
    EXPECT_THAT(mine.out, HasSubstr("bind " + std::string(kReaderDn) + " (password in " + keptPassword().string() + ")"));
    EXPECT_THAT(mine.out + mine.err, Not(HasSubstr(kReaderPassword)));

    auto found = abook({"directory", "search", "Zoë"});
    EXPECT_EQ(found.status, 0) << found.err;
    // The whole output is compared, so the layout of a line is fixed here too: name, fax, company
    // and note, then a line with the count.
    EXPECT_EQ(found.out, "Zoë Müller  fax +49 89 5550103  company Straße AG  note Empfang\n1 found\n");
    auto members = abook({"directory", "members", "cn=Board,ou=groups," + std::string(kBase)});
    // Members come in the same Z to A order as search results. The line for Star * Power ends
    // after the company, because empty fields are left out.
    EXPECT_EQ(members.out, "Zoë Müller  fax +49 89 5550103  company Straße AG  note Empfang\n"
                           "Star * Power  fax +1 555 0100  company Asterisk Ltd\n2 found\n");
}

TEST_F(DirectoryTool, ASetupTheServerRefusesChangesNothing) {
    fs::path given = scratch() / "given-password";
    std::ofstream(given) << kReaderPassword;
    // A working setup has to exist first; without it there would be nothing that a refused one
    // could damage.
    ASSERT_EQ(abook({"directory", "setup", server.uri, "--base", kBase, "--bind-dn", kReaderDn, "--password-file",
                     given.string(), "--ca-file", server.caFile})
                  .status,
              0);
    // Both files are remembered as bytes, and every refused setup below must leave them identical.
    const std::string settingsBefore = slurp(userFile()), passwordBefore = slurp(keptPassword());
    fs::path wrong = scratch() / "wrong-password";
    std::ofstream(wrong) << "not-the-password";
    struct Case {
        // Only what follows "directory setup"; the loop puts those two words in front.
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{server.uri, "--base", kBase, "--bind-dn", kReaderDn, "--password-file", wrong.string(), "--ca-file", server.caFile},
         "refused the bind as " + std::string(kReaderDn)},
        {{server.uri, "--base", "ou=elsewhere," + std::string(kBase), "--ca-file", server.caFile}, "is not on the directory server"},
        {{server.uri, "--base", kBase}, "is not trusted"},  // the system's CAs do not know the test CA
        {{server.uri, "--base", kBase, "--ca-file", server.caFile, "--filter", "(a=b))(|(c=d)"}, "one filter in parentheses"},
        {{"ldap://127.0.0.1:1", "--base", kBase, "--ca-file", server.caFile}, "cannot be reached"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"directory", "setup"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = abook(args);
        EXPECT_EQ(r.status, 1) << c.says;
        EXPECT_THAT(r.err, HasSubstr(c.says));
        // Exactly one line end on the error stream, so each refusal is a single line with nothing
        // printed around it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_THAT(r.err, Not(HasSubstr("not-the-password")));
        EXPECT_EQ(slurp(userFile()), settingsBefore) << c.says;
        EXPECT_EQ(slurp(keptPassword()), passwordBefore) << c.says;
        // No trial copy of the password may stay behind next to the kept one after a refusal.
        EXPECT_FALSE(fs::exists(keptPassword().string() + ".trial"));
    }
}

}  // namespace
}  // namespace vdz::directorytest
