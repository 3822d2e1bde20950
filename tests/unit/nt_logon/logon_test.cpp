// The logon: the attempts it makes, the account name it answers, and bad input, against
// the recording fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "nt_logon.h"
#include "test_support.h"

// C linkage keeps the name unmangled, so the linker can match it with a function compiled as C.
// HeadersWorkFromC below is its caller.
extern "C" int c_api_logon_fails_without_a_name(void);

namespace {

using calls = std::vector<std::string>;

// This computer knows alice and jsmith ("John Smith"), and Ann whose account name is also
// someone else's full name; the computer's domain CORP knows bob.
void script_world(fake_platform &fake)
{
    // A pair is the status of the query and the domain it answers. With status 0 the domain CORP
    // is where a bare name refused by this computer gets its second attempt.
    fake.workstation = {{0, "CORP"}};
    fake.add_user("-", "alice");
    fake.add_user("-", "jsmith", {"John Smith", true, "", "", 1001, 513});
    fake.add_user("-", "Ann Lee");
    // The list pairs account names with full names. "Ann Lee" is both an account added above and
    // the full name of annlee, so a logon that searched before looking up the account would end at
    // annlee.
    fake.pages = {{0, {{"jsmith", "John Smith"}, {"annlee", "Ann Lee"}}}};
    // An entry reads user|domain|password, with "." for this computer; an attempt that matches no
    // entry is refused as a wrong password. jsmith has a different password in CORP, so that
    // "domain" fails here and passes there, while "alice||right" has an empty domain and
    // "nopass|.|" an empty password.
    fake.passwords = {"alice|.|right",  "bob|CORP|right",  "c|a\\b|right",
                      "user|.|right",   "alice||right",    "jsmith|CORP|domain",
                      "jsmith|.|right", "Ann Lee|.|right", "nopass|.|"};
}

// The list of attempts is compared whole and in order, so a superfluous attempt fails a case just
// as a missing one does. That matters because an extra attempt sends the user's password to a
// domain that was not asked for.
TEST(Logon, AttemptsAndAccountNames)
{
    // The expected answer holds plain text: GCC 12's Release build takes the strings of a
    // partly built array of cases for uninitialised (-Wmaybe-uninitialized).
    struct expected_logon {
        int status;
        // On success this is the name the logon goes by; on failure it is the name as typed, or
        // the account's name where a full name was resolved first, as "JOHN SMITH" gives jsmith.
        const char *account;
    };
    struct logon_case {
        const char *what;
        const char *user;
        const char *password;
        // True turns the second attempt, in the computer's domain, off. A name that already
        // carries a domain gets one attempt either way.
        bool no_domain_search;
        expected_logon expected;
        // The expected calls as the fake records them: user, domain, password, logon type and
        // provider. "bob" with "right" gives two, first with "." and then with CORP, since only
        // bob|CORP|right is listed.
        calls attempts;
    };
    const logon_case cases[] = {
        {"a local account: one attempt against this computer",
         "alice",
         "right",
         false,
         {0, "alice"},
         {"LogonUserW(alice, ., right, 8, 0)"}},
        {"DOMAIN\\user with a wrong password: one attempt, whatever the flag",
         "CORP\\bob",
         "wrong",
         false,
         {NT_LOGON_FAILURE, "CORP\\bob"},
         {"LogonUserW(bob, CORP, wrong, 8, 0)"}},
        {"DOMAIN\\user with the flag set",
         "CORP\\bob",
         "wrong",
         true,
         {NT_LOGON_FAILURE, "CORP\\bob"},
         {"LogonUserW(bob, CORP, wrong, 8, 0)"}},
        {"DOMAIN\\user accepted: the account as the platform names it",
         "CORP\\bob",
         "right",
         false,
         {0, "CORP\\bob"},
         {"LogonUserW(bob, CORP, right, 8, 0)"}},
        {".\\user is this computer's and answers the bare name",
         ".\\user",
         "right",
         false,
         {0, "user"},
         {"LogonUserW(user, ., right, 8, 0)"}},
        {"COMPUTER\\user, in any letter case, is this computer's and answers the bare name",
         "wEb01\\alice",
         "right",
         false,
         {0, "alice"},
         {"LogonUserW(alice, ., right, 8, 0)"}},
        {"COMPUTER\\user refused: one attempt, the name as typed",
         "WEB01\\alice",
         "wrong",
         false,
         {NT_LOGON_FAILURE, "WEB01\\alice"},
         {"LogonUserW(alice, ., wrong, 8, 0)"}},
        {"a domain that only begins with the computer's name is a domain",
         "WEB01X\\alice",
         "right",
         false,
         {NT_LOGON_FAILURE, "WEB01X\\alice"},
         {"LogonUserW(alice, WEB01X, right, 8, 0)"}},
        {"a\\b\\c is user c in domain a\\b",
         "a\\b\\c",
         "right",
         false,
         {0, "a\\b\\c"},
         {"LogonUserW(c, a\\b, right, 8, 0)"}},
        {"\\user is the empty domain",
         "\\alice",
         "right",
         false,
         {0, "\\alice"},
         {"LogonUserW(alice, , right, 8, 0)"}},
        {"a bare name accepted only by the computer's domain",
         "bob",
         "right",
         false,
         {0, "CORP\\bob"},
         {"LogonUserW(bob, ., right, 8, 0)", "LogonUserW(bob, CORP, right, 8, 0)"}},
        {"the same with the domain search off",
         "bob",
         "right",
         true,
         {NT_LOGON_FAILURE, "bob"},
         {"LogonUserW(bob, ., right, 8, 0)"}},
        {"a bare name refused by both",
         "alice",
         "wrong",
         false,
         {NT_LOGON_FAILURE, "alice"},
         {"LogonUserW(alice, ., wrong, 8, 0)", "LogonUserW(alice, CORP, wrong, 8, 0)"}},
        {"a full name stands for the account",
         "john smith",
         "right",
         false,
         {0, "jsmith"},
         {"LogonUserW(jsmith, ., right, 8, 0)"}},
        {"a full name, accepted in the computer's domain",
         "John Smith",
         "domain",
         false,
         {0, "CORP\\jsmith"},
         {"LogonUserW(jsmith, ., domain, 8, 0)", "LogonUserW(jsmith, CORP, domain, 8, 0)"}},
        {"a full name with a wrong password hands back the account name",
         "JOHN SMITH",
         "wrong",
         true,
         {NT_LOGON_FAILURE, "jsmith"},
         {"LogonUserW(jsmith, ., wrong, 8, 0)"}},
        {"a name that is an account and another's full name is the account",
         "Ann Lee",
         "right",
         false,
         {0, "Ann Lee"},
         {"LogonUserW(Ann Lee, ., right, 8, 0)"}},
        {"an empty password goes to the platform as it is",
         "nopass",
         "",
         false,
         {0, "nopass"},
         {"LogonUserW(nopass, ., , 8, 0)"}},
        {"the empty name makes no attempt", "", "right", false, {NT_LOGON_FAILURE, ""}, {}},
        {"DOMAIN\\ without a name makes no attempt",
         "CORP\\",
         "right",
         false,
         {NT_LOGON_FAILURE, "CORP\\"},
         {}},
    };
    // Every attempt is made for the client the logon names (PAM_RHOST on Linux); the empty
    // address names none, as nt_logon_user does.
    struct client_case {
        const char *client;
        // What the fake notes as the client of an attempt; "-" stands for none.
        const char *recorded;
    };
    const client_case clients[] = {{nullptr, "-"}, {"", "-"}, {"192.0.2.7", "192.0.2.7"}};
    for (const logon_case &c : cases) {
        // The clients multiply the cases: neither the status, the account nor the attempts may
        // depend on the address the logon comes from.
        for (const client_case &from : clients) {
            // The null client is spelled out because appending a null pointer to a std::string is
            // undefined.
            SCOPED_TRACE(std::string(c.what) + ", client " +
                         (from.client != nullptr ? from.client : "(null)"));
            scratch_directory here;
            // A new fake for each round keeps the calls, clients and tokens of one round out of
            // the next one's counts.
            fake_platform fake;
            script_world(fake);
            // The flag is set after the fake is in place, and nothing in this loop clears it. The
            // rounds that follow a flagged case depend on it starting clear again: "a bare name
            // accepted only by the computer's domain" would otherwise stop after one attempt.
            if (c.no_domain_search) {
                nt_logon_set_no_domain_search();
            }
            // The null client goes through the call that takes no address at all, the empty one
            // through the call that does; both must be recorded as "-".
            const logon_result result = from.client == nullptr
                                            ? log_on(c.user, c.password)
                                            : log_on_from(c.user, c.password, from.client);
            EXPECT_EQ(result.status, c.expected.status);
            EXPECT_EQ(result.account, c.expected.account);
            EXPECT_EQ(fake.calls_to("LogonUserW"), c.attempts);
            // The vector holds as many copies of the client as there were attempts: two for a bare
            // name tried here and in CORP, none for the empty name. A second attempt that lost the
            // address would show here.
            EXPECT_EQ(fake.logon_clients(), calls(c.attempts.size(), from.recorded));
            // Accepted logons are covered as well: the caller receives a status and a name but no
            // token, so the library has to close the token itself.
            EXPECT_EQ(fake.open_tokens(), 0);
            EXPECT_TRUE(fake.faults().empty());
        }
    }
}

// The search reads the list of users, which is costly beside a lookup of one name, so it has to
// wait until the lookup finds no account.
TEST(Logon, SearchRunsOnlyWhenTheNameNamesNoAccount)
{
    fake_platform fake;
    script_world(fake);
    log_on("alice", "right");
    // "Ann Lee" is found as an account, so the list that would give annlee for it is not read.
    log_on("Ann Lee", "right");
    EXPECT_TRUE(fake.calls_to("NetUserEnum").empty());
    // No account is called "john smith", so this logon reads the list, and one page is enough.
    log_on("john smith", "right");
    EXPECT_EQ(fake.calls_to("NetUserEnum").size(), 1u);
}

TEST(Logon, UnknownComputerDomainMakesNoSecondAttempt)
{
    fake_platform fake;
    script_world(fake);
    // The query fails and gives no domain. The fake would still accept bob in CORP, so success
    // here would mean that a domain was used which the platform did not answer.
    fake.workstation = {{2453, ""}};
    EXPECT_EQ(log_on("bob", "right").status, NT_LOGON_FAILURE);
    EXPECT_EQ(fake.calls_to("LogonUserW"), calls{"LogonUserW(bob, ., right, 8, 0)"});
}

// Without the computer's name (the platform does not answer it) a domain is only a domain.
TEST(Logon, UnknownComputerNameIsNoLocalDomain)
{
    fake_platform fake;
    script_world(fake);
    // The fake accepts alice in a domain called WEB01, so both logons below succeed and the test
    // can look at the name they answer: with the prefix kept, not the bare "alice" that a known
    // computer name gives.
    fake.passwords.insert("alice|WEB01|right");
    // First way of not knowing the name: the query succeeds but its computer name is empty. An
    // empty name must not match a typed domain.
    fake.computer_name = "";
    EXPECT_EQ(log_on("WEB01\\alice", "right").account, "WEB01\\alice");
    test_clock clock;
    // Drops what the first logon learned about this computer, so that the second one asks again
    // and meets the failure scripted next.
    nt_forget_state();
    // Second way of not knowing the name: the query itself fails.
    fake.workstation = {{1237, ""}};
    EXPECT_EQ(log_on("WEB01\\alice", "right").account, "WEB01\\alice");
    EXPECT_EQ(fake.calls_to("LogonUserW"), calls(2, "LogonUserW(alice, WEB01, right, 8, 0)"));
}

// A computer's domain that the platform failed to answer at one logon is asked again at a
// later one, once the retry interval has passed, and its answer is then used.
TEST(Logon, FailedComputerDomainIsAskedAgainLater)
{
    test_clock clock;
    fake_platform fake;
    script_world(fake);
    // The answers are given in this order: the first query fails, the second names CORP.
    fake.workstation = {{1237, ""}, {0, "CORP"}};
    EXPECT_EQ(log_on("bob", "right").status, NT_LOGON_FAILURE);
    // One second after the failure the domain is still taken as unknown without asking again,
    // which is why the count of queries below stays at 1. This spares a platform that is not
    // answering a query at each logon.
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(log_on("bob", "right").status, NT_LOGON_FAILURE);
    EXPECT_EQ(fake.calls_to("NetWkstaGetInfo").size(), 1u);
    // Five seconds after the failure the interval has passed, so this logon makes the second query
    // and gets CORP.
    clock.advance(std::chrono::seconds(4));
    EXPECT_EQ(log_on("bob", "right").account, "CORP\\bob");
    // A domain once answered is kept: this logon uses CORP while the count of queries stays at 2.
    EXPECT_EQ(log_on("bob", "right").account, "CORP\\bob");
    EXPECT_EQ(fake.calls_to("NetWkstaGetInfo").size(), 2u);
    const calls attempts = fake.calls_to("LogonUserW");
    // Four logons tried bob on this computer, but only the last two knew a domain for a second
    // attempt.
    EXPECT_EQ(std::count(attempts.begin(), attempts.end(), "LogonUserW(bob, CORP, right, 8, 0)"),
              2);
}

TEST(Logon, FlagIsReadByEveryLogon)
{
    fake_platform fake;
    script_world(fake);
    EXPECT_EQ(log_on("bob", "right").status, 0);
    nt_logon_set_no_domain_search();
    EXPECT_EQ(log_on("bob", "right").status, NT_LOGON_FAILURE);
    // Repeated to show that the flag stays set after a logon has read it.
    EXPECT_EQ(log_on("bob", "right").status, NT_LOGON_FAILURE);
}

// What does not fit fails the logon rather than being cut into another name.
TEST(Logon, OverlongInputFails)
{
    struct overlong_case {
        const char *what;
        std::string user;
        std::string password;
        // The computer's domain, which becomes the first part of the account name when the second
        // attempt is the accepted one.
        std::string workstation;
        // Tells the two kinds of failure apart: input too long to be passed on, or a logon refused
        // or given up after the platform was asked.
        bool attempted;
    };
    const std::string longest(2047, 'u');
    // In the last case the account would be 252 D's, a backslash and "bob": 252 + 1 + 3 = 256
    // characters, one more than the 255 that fit.
    const overlong_case cases[] = {
        {"a name of 2,047 characters is tried", longest, "right", "CORP", true},
        {"a name of 2,048 is not", longest + "u", "right", "CORP", false},
        {"a password of 2,048 is not", "alice", std::string(2048, 'p'), "CORP", false},
        {"a resolved name longer than 255 characters fails after the attempt", "bob", "right",
         std::string(252, 'D'), true},
    };
    for (const overlong_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.workstation = {{0, c.workstation}};
        // The fake accepts bob in the long domain, so the last case can fail only because of the
        // length of the resolved name. The name of 2,047 characters is not listed and fails as an
        // ordinary refusal.
        fake.passwords = {"bob|" + c.workstation + "|right"};
        const logon_result result = log_on(c.user.c_str(), c.password.c_str());
        EXPECT_EQ(result.status, NT_LOGON_FAILURE);
        // The typed name comes back whole even at 2,048 characters; a shortened one could be
        // another user's.
        EXPECT_EQ(result.account, c.user);
        EXPECT_EQ(!fake.calls_to("LogonUserW").empty(), c.attempted);
        // In the last case the platform had already opened a token when the name turned out too
        // long, and it must not stay open.
        EXPECT_EQ(fake.open_tokens(), 0);
    }
}

// Text that does not convert (not UTF-8 where narrow text is UTF-8; a domain with no exact
// spelling in a single-byte code page) never logs anyone on.
TEST(Logon, TextThatDoesNotConvertFails)
{
    fake_platform fake;
    // alice is listed without the stray byte, so a conversion that dropped bad bytes would log her
    // on. The second literal is split because D is a hexadecimal digit and would otherwise be read
    // as part of the \x81 escape.
    fake.passwords = {"alice|.|right", "bob|\xC5\x81"
                                       "DZ|right"};
    EXPECT_EQ(log_on("alice\xFF", "right").status, NT_LOGON_FAILURE);
    // C0 AF is an overlong form of "/", which UTF-8 forbids; a lenient decoder would turn it into
    // a different password.
    EXPECT_EQ(log_on("alice", "right\xC0\xAF").status, NT_LOGON_FAILURE);
    EXPECT_TRUE(fake.calls_to("LogonUserW").empty());

    fake.narrow = fake_platform::charset::single_byte;
    fake.workstation = {{0, "\xC5\x81"
                            "DZ"}};  // ŁDZ, written "?DZ" in the code page
    // bob is refused on this computer and listed in the computer's domain, but the account name
    // would have to hold "?DZ", which could name another domain. The logon therefore fails and
    // hands back the name as typed.
    const logon_result result = log_on("bob", "right");
    EXPECT_EQ(result.status, NT_LOGON_FAILURE);
    EXPECT_EQ(result.account, "bob");
    EXPECT_EQ(fake.open_tokens(), 0);
}

TEST(Logon, MissingArguments)
{
    fake_platform fake;
    script_world(fake);
    // The place for the account name is optional in the narrow call: the logon still succeeds and
    // the name is dropped.
    EXPECT_EQ(nt_logon_user("alice", "right", nullptr), 0);
    EXPECT_EQ(log_on(nullptr, "right").status, NT_LOGON_FAILURE);
    // A null name is answered as the empty string, so a caller can use the account text without a
    // check for null.
    EXPECT_EQ(log_on(nullptr, "right").account, "");
    EXPECT_EQ(log_on("alice", nullptr).status, NT_LOGON_FAILURE);
    // Of the logons above only the first reached the platform. A null password is not treated as
    // an empty one, which is passed on as it is.
    EXPECT_EQ(fake.calls_to("LogonUserW"), calls{"LogonUserW(alice, ., right, 8, 0)"});
    nt_logon_token token = nullptr;
    char16_t account[NT_ACCOUNT_UNITS];
    // The wide call needs all four arguments: a null name, token or account fails it, although the
    // same name and password are good.
    EXPECT_EQ(nt_logon_w(nullptr, u"right", &token, account), NT_LOGON_FAILURE);
    EXPECT_EQ(nt_logon_w(u"alice", u"right", nullptr, account), NT_LOGON_FAILURE);
    EXPECT_EQ(nt_logon_w(u"alice", u"right", &token, nullptr), NT_LOGON_FAILURE);
}

TEST(Logon, HeadersWorkFromC)
{
    fake_platform fake;
    // The C function reports 1 when its logon failed as expected, and the fake confirms that no
    // attempt was made for it.
    EXPECT_EQ(c_api_logon_fails_without_a_name(), 1);
    EXPECT_TRUE(fake.calls_to("LogonUserW").empty());
}

TEST(Logon, WideLogonHandsBackTheToken)
{
    fake_platform fake;
    script_world(fake);
    nt_logon_token token = nullptr;
    // nt_logon_w is given no length, so the buffer must have room for NT_ACCOUNT_UNITS units.
    char16_t account[NT_ACCOUNT_UNITS];
    ASSERT_EQ(nt_logon_w(u"bob", u"right", &token, account), 0);
    EXPECT_EQ(utf8_of(account), "CORP\\bob");
    // One token is open although bob took two attempts, as the refused one opened none. On success
    // it belongs to the caller, who ends it with nt_logon_close.
    EXPECT_EQ(fake.open_tokens(), 1);
    nt_logon_close(token);
    EXPECT_EQ(fake.open_tokens(), 0);
}

// Account services strip white space around a name and its domain ("CORP\\alice " logs
// alice on): no such name is looked up or logged on. White space inside a name is its own.
TEST(Logon, NamesWithWhiteSpaceAtEitherEndAreRefusedBeforeAnyLookup)
{
    // The white space sits at either end of the whole name, of the domain or of the user part, as
    // an ASCII space or tab or as U+00A0, U+3000 or U+2000. In "a\\b \\c" it ends the domain a\b.
    // Two literals are split because the letter that follows would be read into the \x80 escape.
    const char *const padded[] = {
        "alice ",
        " alice",
        "alice\t",
        "CORP\\bob ",
        "CORP\\ bob",
        "CORP \\bob",
        " CORP\\bob",
        "a\\b \\c",
        "alice\xC2\xA0",
        "\xE3\x80\x80"
        "alice",
        "John Smith ",
        "\xE2\x80\x80"
        "CORP\\bob",
    };
    for (const char *user : padded) {
        SCOPED_TRACE(user);
        fake_platform fake;
        script_world(fake);
        // The fake would accept the padded name itself on this computer, so for a name without a
        // domain the failure can come only from the check made beforehand.
        fake.passwords.insert(std::string(user) + "|.|right");
        const logon_result result = log_on(user, "right");
        EXPECT_EQ(result.status, NT_LOGON_FAILURE);
        EXPECT_EQ(result.account, user);  // the name tried, as typed
        // No recorded call of any kind is allowed, not just no LogonUserW: looking the name up or
        // searching for it as a full name would already be too much.
        EXPECT_EQ(fake.calls(), calls{});
    }
    fake_platform fake;
    script_world(fake);
    nt_logon_token token = nullptr;
    char16_t account[NT_ACCOUNT_UNITS];
    // The wide call keeps the same rule by itself, here for white space after the user part and
    // before a bare name.
    EXPECT_EQ(nt_logon_w(u"CORP\\bob\u3000", u"right", &token, account), NT_LOGON_FAILURE);
    EXPECT_EQ(nt_logon_w(u"\u00A0alice", u"right", &token, account), NT_LOGON_FAILURE);
    EXPECT_EQ(fake.calls(), calls{});
    // The counterpart: the space inside "Ann Lee" belongs to the name, and the logon succeeds.
    EXPECT_EQ(log_on("Ann Lee", "right").status, 0);
}

// A logon goes by the name the platform gives the account it logged on, whatever spelling
// the platform accepted; when the platform names none, or names it with white space at
// either end, the logon fails and its token is closed.
TEST(Logon, AccountNameIsThePlatformsOwn)
{
    struct naming_case {
        const char *what;
        const char *user;
        // The key is user|domain as the attempt was made, the value the name the platform gives
        // that account; nullopt makes the platform name none.
        std::map<std::string, std::optional<std::string>> names;
        logon_result expected;
        // The platform is asked for a name once, after the accepted attempt. For "bob" this is the
        // one in CORP, with nothing asked for the attempt refused on this computer.
        calls namings;
        nt_refusal_kind kind;
        // The platform's own code when the naming call failed, as 1332 and 122 below; 0 when the
        // call succeeded but the library turned the name down, as with the empty or padded one.
        uint32_t code;
    };
    const naming_case cases[] = {
        {"another spelling of the domain and the name",
         "corp.example\\BOB",
         {{"BOB|corp.example", "CORP\\bob"}},
         {0, "CORP\\bob"},
         {"AccountOfLogonW(BOB, corp.example)"},
         NT_REFUSAL_NONE,
         0},
        {"the second attempt's account",
         "bob",
         {{"bob|CORP", "CORP\\Bob"}},
         {0, "CORP\\Bob"},
         {"AccountOfLogonW(bob, CORP)"},
         NT_REFUSAL_NONE,
         0},
        {"this computer's account, in its own letter case",
         "ALICE",
         {{"ALICE|.", "alice"}},
         {0, "alice"},
         {"AccountOfLogonW(ALICE, .)"},
         NT_REFUSAL_NONE,
         0},
        {"the platform names none: no second attempt",
         "ALICE",
         {{"ALICE|.", std::nullopt}},
         {NT_LOGON_FAILURE, "ALICE"},
         {"AccountOfLogonW(ALICE, .)"},
         NT_REFUSAL_OTHER,
         1332},
        {"an empty name",
         "ALICE",
         {{"ALICE|.", ""}},
         {NT_LOGON_FAILURE, "ALICE"},
         {"AccountOfLogonW(ALICE, .)"},
         NT_REFUSAL_OTHER,
         0},
        {"a name with white space around its user part",
         "corp.example\\BOB",
         {{"BOB|corp.example", "CORP\\ bob"}},
         {NT_LOGON_FAILURE, "corp.example\\BOB"},
         {"AccountOfLogonW(BOB, corp.example)"},
         NT_REFUSAL_OTHER,
         0},
        {"a name too long for the account name's room",
         "ALICE",
         {{"ALICE|.", std::string(256, 'a')}},
         {NT_LOGON_FAILURE, "ALICE"},
         {"AccountOfLogonW(ALICE, .)"},
         NT_REFUSAL_OTHER,
         122},
    };
    for (const naming_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        script_world(fake);
        // The fake compares spellings exactly, so the upper-case names need entries of their own
        // to be accepted and get as far as the naming.
        fake.passwords.insert({"BOB|corp.example|right", "ALICE|.|right"});
        fake.logged_on_names = c.names;
        char *account = nullptr;
        nt_logon_refusal refusal{};
        EXPECT_EQ(nt_logon_user_refusal(c.user, "right", &account, &refusal), c.expected.status);
        // The account is handed back on failure too, as the name typed, and the caller releases it
        // with nt_free in both cases.
        EXPECT_STREQ(account, c.expected.account.c_str());
        nt_free(account);
        EXPECT_EQ(fake.calls_to("AccountOfLogonW"), c.namings);
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.code, c.code);
        // The text is filled in just where no code explains the refusal: the empty name gives kind
        // NT_REFUSAL_OTHER with code 0 and needs a text, while 1332 and a successful logon leave
        // it empty.
        EXPECT_EQ(refusal.text[0] != 0, c.kind != NT_REFUSAL_NONE && c.code == 0);
        // The password was accepted in all these cases, so a token was open when the naming
        // failed; refusing the logon has to close it.
        EXPECT_EQ(fake.open_tokens(), 0);
        EXPECT_TRUE(fake.faults().empty());
    }
}

nt_logon_refusal refusal_of(nt_refusal_kind kind, uint32_t code, const char *text,
                            const char *service = "")
{
    // Starts zeroed, so a refusal built without a service compares equal to one whose service was
    // not set. The copies below are bounded by the size of the arrays and end with a terminator
    // even if the text is cut.
    nt_logon_refusal refusal{};
    refusal.kind = kind;
    refusal.code = code;
    std::snprintf(refusal.text, sizeof refusal.text, "%s", text);
    std::snprintf(refusal.service, sizeof refusal.service, "%s", service);
    return refusal;
}

// Each answer of the platform reaches the caller as it was given, whichever attempt gave
// it; a fault outranks a wrong password, and a logon that succeeds in the end was not
// refused.
TEST(Logon, RefusalsReachTheCaller)
{
    struct refusal_case {
        const char *what;
        const char *user;
        const char *password;
        // The key is user|domain of one attempt, and its refusal is given even if the password is
        // right. Attempts without an entry go by the list of passwords.
        std::map<std::string, nt_logon_refusal> script;
        int status;
        nt_logon_refusal expected;
    };
    // What the fake answers by itself to a password that is not listed; the cases without a script
    // rely on it.
    const nt_logon_refusal wrong = refusal_of(NT_REFUSAL_WRONG_PASSWORD, 1326, "");
    const nt_logon_refusal missing =
        refusal_of(NT_REFUSAL_SERVICE, 28, "Module is unknown", "mod_auth_movari2");
    const nt_logon_refusal unavailable = refusal_of(
        NT_REFUSAL_INFO_UNAVAILABLE, 9,
        "Authentication service cannot retrieve authentication info", "mod_auth_movari2");
    const nt_logon_refusal disabled = refusal_of(NT_REFUSAL_ACCOUNT_DISABLED, 1331, "disabled");
    const nt_logon_refusal locked = refusal_of(NT_REFUSAL_ACCOUNT_DISABLED, 1909, "locked");
    const nt_logon_refusal expired = refusal_of(NT_REFUSAL_ACCOUNT_DISABLED, 1793, "expired");
    const nt_logon_refusal must_change = refusal_of(NT_REFUSAL_PASSWORD_CHANGE, 1907, "change");
    const nt_logon_refusal old_password = refusal_of(NT_REFUSAL_PASSWORD_EXPIRED, 1330, "old");
    const nt_logon_refusal no_servers = refusal_of(NT_REFUSAL_SERVICE, 1311, "no servers");
    const nt_logon_refusal other = refusal_of(NT_REFUSAL_OTHER, 19, "Conversation error");
    const nt_logon_refusal none{};
    // carl is in no list, so an attempt of his without a script is a wrong password. With a fault
    // in CORP alone, 1326 comes first and 1311 replaces it; with faults in both, 1909 comes first
    // and 1311 does not replace it. bob's case shows that a fault on this computer does not
    // prevent the attempt in the domain.
    const refusal_case cases[] = {
        {"a wrong password, twice", "alice", "wrong", {}, NT_LOGON_FAILURE, wrong},
        {"the service is missing",
         "alice",
         "right",
         {{"alice|.", missing}},
         NT_LOGON_FAILURE,
         missing},
        {"no authentication information",
         "alice",
         "right",
         {{"alice|.", unavailable}},
         NT_LOGON_FAILURE,
         unavailable},
        {"disabled", "CORP\\bob", "right", {{"bob|CORP", disabled}}, NT_LOGON_FAILURE, disabled},
        {"locked", "CORP\\bob", "right", {{"bob|CORP", locked}}, NT_LOGON_FAILURE, locked},
        {"expired", "CORP\\bob", "right", {{"bob|CORP", expired}}, NT_LOGON_FAILURE, expired},
        {"must change",
         "CORP\\bob",
         "right",
         {{"bob|CORP", must_change}},
         NT_LOGON_FAILURE,
         must_change},
        {"password expired",
         "CORP\\bob",
         "right",
         {{"bob|CORP", old_password}},
         NT_LOGON_FAILURE,
         old_password},
        {"any other answer", "CORP\\bob", "right", {{"bob|CORP", other}}, NT_LOGON_FAILURE, other},
        {"the domain's fault after a local wrong password",
         "carl",
         "right",
         {{"carl|CORP", no_servers}},
         NT_LOGON_FAILURE,
         no_servers},
        {"a local fault outranks the domain's wrong password",
         "carl",
         "right",
         {{"carl|.", disabled}},
         NT_LOGON_FAILURE,
         disabled},
        {"the first fault of two",
         "carl",
         "right",
         {{"carl|.", locked}, {"carl|CORP", no_servers}},
         NT_LOGON_FAILURE,
         locked},
        {"refused here, accepted in the domain", "bob", "right", {{"bob|.", unavailable}}, 0, none},
        {"no attempt for the empty name", "", "right", {}, NT_LOGON_FAILURE, none},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        script_world(fake);
        fake.refusals = c.script;
        char *account = nullptr;
        // Filled with old values on purpose: a successful logon, or one that makes no attempt,
        // must clear the caller's refusal rather than leave it alone.
        nt_logon_refusal refusal = refusal_of(NT_REFUSAL_OTHER, 99, "stale", "stale");
        EXPECT_EQ(nt_logon_user_refusal(c.user, c.password, &account, &refusal), c.status);
        nt_free(account);
        EXPECT_EQ(refusal.kind, c.expected.kind);
        EXPECT_EQ(refusal.code, c.expected.code);
        EXPECT_STREQ(refusal.text, c.expected.text);
        EXPECT_STREQ(refusal.service, c.expected.service);
    }
}

// What LogonUserW's GetLastError stands for; only ERROR_LOGON_FAILURE is a wrong password.
TEST(Logon, KindOfEachWindowsError)
{
    struct error_case {
        uint32_t code;
        nt_refusal_kind kind;
    };
    // Codes without a kind of their own, such as 5 and 1385, fall to NT_REFUSAL_OTHER, so that an
    // unfamiliar failure is not reported as the user's mistyped password.
    const error_case cases[] = {
        {1326, NT_REFUSAL_WRONG_PASSWORD},
        {1311, NT_REFUSAL_SERVICE},
        {1331, NT_REFUSAL_ACCOUNT_DISABLED},
        {1909, NT_REFUSAL_ACCOUNT_DISABLED},
        {1793, NT_REFUSAL_ACCOUNT_DISABLED},
        {1907, NT_REFUSAL_PASSWORD_CHANGE},
        {1330, NT_REFUSAL_PASSWORD_EXPIRED},
        {5, NT_REFUSAL_OTHER},
        {1385, NT_REFUSAL_OTHER},
    };
    for (const error_case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(nt_refusal_of_windows_error(c.code), c.kind);
    }
    EXPECT_STREQ(nt_refusal_kind_text(NT_REFUSAL_SERVICE), "logon service or module missing");
}

}  // namespace
