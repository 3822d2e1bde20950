// Whether two account names are one account: the platform decides, on the names as the
// logon reads them, against the recording fake (which also checks on every call that the
// module-wide lock is free).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "nt_logon.h"

namespace {

using calls = std::vector<std::string>;

TEST(SameAccount, ThePlatformDecidesOnTheNamesAsTheLogonReadsThem)
{
    fake_platform fake;
    // grace and GRACE are two accounts; Hank and HANK one; CORP\dave answers to two spellings.
    fake.account_of = {{"grace", 1},         {"GRACE", 2},        {"Hank", 3},
                       {"HANK", 3},          {"CORP\\dave", 4},   {"corp\\DAVE", 4},
                       {"j\xC3\xBCrgen", 5}, {"J\xC3\x9CRGEN", 5}};
    const std::string longest(2047, 'a');
    const std::string too_long = longest + "a";
    struct same_case {
        const char *what;
        const char *a;
        const char *b;
        int same;
        calls asked;
    };
    const same_case cases[] = {
        {"two accounts in other letter case", "grace", "GRACE", 0, {"SameAccountW(grace, GRACE)"}},
        {"one account under two spellings", "Hank", "HANK", 1, {"SameAccountW(Hank, HANK)"}},
        {"domain names pass whole",
         "CORP\\dave",
         "corp\\DAVE",
         1,
         {"SameAccountW(CORP\\dave, corp\\DAVE)"}},
        {"non-ASCII names pass as they convert",
         "j\xC3\xBCrgen",
         "J\xC3\x9CRGEN",
         1,
         {"SameAccountW(j\xC3\xBCrgen, J\xC3\x9CRGEN)"}},
        {"a name the platform does not know",
         "grace",
         "nobody",
         0,
         {"SameAccountW(grace, nobody)"}},
        {"the same name, unknown", "nobody", "nobody", 0, {"SameAccountW(nobody, nobody)"}},
        {"a name of 2,047 characters is still asked",
         longest.c_str(),
         "grace",
         0,
         {"SameAccountW(" + longest + ", grace)"}},
        {"the empty name is no account", "", "", 0, {}},
        {"nor is a missing one", nullptr, "grace", 0, {}},
        {"a name that does not convert",
         "grace",
         "gr\xE2"
         "ce",
         0,
         {}},
        {"a name too long to convert", too_long.c_str(), "grace", 0, {}},
    };
    for (const same_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake.clear_calls();
        EXPECT_EQ(nt_same_account(c.a, c.b), c.same);
        EXPECT_EQ(fake.calls_to("SameAccountW"), c.asked);
    }
    EXPECT_EQ(nt_same_account("HANK", nullptr), 0);
    EXPECT_TRUE(fake.outstanding().empty());
    EXPECT_TRUE(fake.faults().empty());
}

}  // namespace
