// User lookups: where each name is asked, the one-user cache, the records, and the
// security message, against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "nt_user_info.h"
#include "test_support.h"

namespace {

using calls = std::vector<std::string>;

// The text expected after the log's time stamp, final newline included.
const char *const security_message = "Windows Security Error: Local user SYSTEM has no privileges "
                                     "in the domain controller to access Network "
                                     "functions.\nPlease enable \"Pre-Windows 2000 Compatible "
                                     "Access\" to Everyone in the domain controller and "
                                     "reboot it.\n";

// The name of the record a wide lookup answers, "-" for none.
std::string look_up(const std::string &name)
{
    // The record is released when this function returns, so its name is copied out as text first.
    owned<nt_user_w> found = own(nt_user_info_w(wide_of(name).c_str()));
    return found ? utf8_of(found->name) : "-";
}

TEST(UserInfo, WhereEachNameIsAsked)
{
    // platform_calls covers every call, not just NetUserGetInfo, so a needless search for a
    // controller fails the case too. In the calls, a first argument of - means this computer.
    struct where_case {
        const char *what;
        std::string name;
        std::string answered;
        calls platform_calls;
    };
    // CORP\bob and LOST\bob show the difference a controller makes. CORP has one, so its not found
    // is final although \\pdc knows bob. LOST has none, so bob is asked here and then on \\pdc,
    // and the record still carries LOST\bob as asked.
    const where_case cases[] = {
        {"a local user, on this computer", "alice", "alice", {"NetUserGetInfo(-, alice, 3)"}},
        {"a bare name this computer does not know, then on a controller of the primary domain",
         "bob",
         "bob",
         {"NetUserGetInfo(-, bob, 3)", "NetGetAnyDCName(-, -)", "NetUserGetInfo(\\\\pdc, bob, 3)"}},
        {"a wrong-password answer from this computer is retried likewise",
         "carl",
         "carl",
         {"NetUserGetInfo(-, carl, 3)", "NetGetAnyDCName(-, -)",
          "NetUserGetInfo(\\\\pdc, carl, 3)"}},
        {"unknown everywhere",
         "nobody",
         "-",
         {"NetUserGetInfo(-, nobody, 3)", "NetGetAnyDCName(-, -)",
          "NetUserGetInfo(\\\\pdc, nobody, 3)"}},
        {"a refusal for lack of rights is not retried",
         "denied",
         "-",
         {"NetUserGetInfo(-, denied, 3)"}},
        {"DOMAIN\\user on that domain's controller only, keeping the name as asked",
         "CORP\\dave",
         "CORP\\dave",
         {"NetGetDCName(-, CORP)", "NetUserGetInfo(\\\\dc-corp, dave, 3)"}},
        {"DOMAIN\\user unknown there: no other server",
         "CORP\\bob",
         "-",
         {"NetGetDCName(-, CORP)", "NetUserGetInfo(\\\\dc-corp, bob, 3)"}},
        {"a domain without a controller: the user part here, then the primary domain",
         "LOST\\bob",
         "LOST\\bob",
         {"NetGetDCName(-, LOST)", "NetUserGetInfo(-, bob, 3)", "NetGetAnyDCName(-, -)",
          "NetUserGetInfo(\\\\pdc, bob, 3)"}},
        {"two backslashes: user c in domain a\\b",
         "a\\b\\c",
         "a\\b\\c",
         {"NetGetDCName(-, a\\b)", "NetUserGetInfo(\\\\dc-ab, c, 3)"}},
        {"a backslash first: the empty domain",
         "\\alice",
         "\\alice",
         {"NetGetDCName(-, )", "NetUserGetInfo(-, alice, 3)"}},
    };
    for (const where_case &c : cases) {
        SCOPED_TRACE(c.what);
        scratch_directory here;
        // The call lists are compared whole, so a user or controller remembered from the previous
        // case would shorten them. Each case needs a fresh start.
        fake_platform fake;
        fake.any_dc = {{0, "\\\\pdc"}};
        fake.dc_names = {{"CORP", {{0, "\\\\dc-corp"}}}, {"a\\b", {{0, "\\\\dc-ab"}}}};
        fake.add_user("-", "alice");
        fake.add_user("\\\\pdc", "bob");
        fake.add_user("\\\\pdc", "carl");
        // carl and denied both exist on \\pdc, so the local status alone decides. 1326 leads on to
        // \\pdc, where carl is found; 5 ends the lookup, although an account for denied is waiting
        // there.
        fake.user_statuses["-|carl"] = 1326;
        fake.user_statuses["-|denied"] = 5;
        fake.add_user("\\\\pdc", "denied");
        fake.add_user("\\\\dc-corp", "dave");
        fake.add_user("\\\\dc-ab", "c");
        EXPECT_EQ(look_up(c.name), c.answered);
        EXPECT_EQ(fake.calls(), c.platform_calls);
    }
}

TEST(UserInfo, NoControllerForTheRetryAnswersNone)
{
    fake_platform fake;  // NetGetAnyDCName fails
    EXPECT_EQ(look_up("bob"), "-");
    // The retry ends when no controller is named: no second NetUserGetInfo may follow, neither
    // here nor on an empty server name.
    EXPECT_EQ(fake.calls(), (calls{"NetUserGetInfo(-, bob, 3)", "NetGetAnyDCName(-, -)"}));
}

TEST(UserInfo, CacheHoldsTheLastUserFound)
{
    struct cache_case {
        const char *what;
        std::vector<std::string> asked;
        std::size_t platform_calls;
    };
    // In alice, ann, alice the second user replaces the first, so all three are asked. In alice,
    // nobody, alice the failed lookup costs one call, since no controller is scripted for a retry,
    // and the last alice comes from the cache: 1 + 1 + 0 = 2.
    const cache_case cases[] = {
        {"the same name twice: one call", {"alice", "alice"}, 1},
        {"A, B, A: three calls", {"alice", "ann", "alice"}, 3},
        {"other letter case is no hit", {"alice", "Alice", "alice"}, 3},
        {"a failed lookup leaves the cache as it was", {"alice", "nobody", "alice"}, 2},
    };
    for (const cache_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.add_user("-", "alice");
        // Both spellings exist as users of their own, so each lookup finds someone and replaces
        // the one before. A cache that ignored letter case would give 1 call and not 3.
        fake.add_user("-", "Alice");
        fake.add_user("-", "ann");
        for (const std::string &name : c.asked) {
            look_up(name);
        }
        EXPECT_EQ(fake.calls_to("NetUserGetInfo").size(), c.platform_calls);
    }
}

TEST(UserInfo, RecordFromTheBlock)
{
    struct record_case {
        const char *what;
        fake_user user;
        std::string home_dir;
        std::string full_name;
    };
    const std::string long_dir(1100, 'h');
    const std::string long_name(300, 'n');
    // The home directory holds 1,023 characters with the drive included: H: takes 2, which leaves
    // 1,021 for the directory. In the last case the emoji needs two UTF-16 units, and 254 + 2 =
    // 256 is one too many for the full name. Keeping one unit would leave half a pair, so the cut
    // falls at 254.
    const record_case cases[] = {
        {"home directory on a drive",
         {"Alice Smith", true, "\\\\srv\\home\\alice", "H:", 7, 8},
         "H:\\\\srv\\home\\alice",
         "Alice Smith"},
        {"home directory without a drive",
         {"A", true, "C:\\Users\\alice", "", 7, 8},
         "C:\\Users\\alice",
         "A"},
        {"a drive without a directory is no home directory", {"A", true, "", "H:", 7, 8}, "", "A"},
        {"no full name", {"", false, "", "", 7, 8}, "", ""},
        {"a long directory on a drive is cut at 1,021 characters",
         {"A", true, long_dir, "H:", 7, 8},
         "H:" + long_dir.substr(0, 1021),
         "A"},
        {"a long directory alone is cut at 1,023",
         {"A", true, long_dir, "", 7, 8},
         long_dir.substr(0, 1023),
         "A"},
        {"a long full name is cut at 255",
         {long_name, true, "", "", 7, 8},
         "",
         long_name.substr(0, 255)},
        {"the cut does not split a character of two units",
         {std::string(254, 'n') + "\xF0\x9F\x98\x80", true, "", "", 7, 8},
         "",
         std::string(254, 'n')},
    };
    for (const record_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.add_user("-", "alice", c.user);
        owned<nt_user_w> found = own(nt_user_info_w(u"alice"));
        // ASSERT ends the test when there is no record, because the lines below read through the
        // pointer.
        ASSERT_TRUE(found);
        EXPECT_EQ(utf8_of(found->name), "alice");
        EXPECT_EQ(found->user_id, 7u);
        EXPECT_EQ(found->primary_group_id, 8u);
        EXPECT_EQ(utf8_of(found->home_dir), c.home_dir);
        EXPECT_EQ(utf8_of(found->full_name), c.full_name);
    }
}

// The record and the cache keep the name as asked, within 255 characters; a longer name
// kept cut would later answer for the account that the cut name is.
TEST(UserInfo, NamesLongerThanTheRecordAreRefused)
{
    fake_platform fake;
    const std::string longest(255, 'u');
    fake.add_user("-", longest);
    // The name of 256 characters exists as well, so its missing answer can only come from the
    // length limit and not from an unknown user.
    fake.add_user("-", longest + "x");
    EXPECT_EQ(look_up(longest), longest);
    // Clears the calls of the first lookup, so that the empty list below speaks for the longer
    // name alone.
    fake.clear_calls();
    EXPECT_EQ(look_up(longest + "x"), "-");
    EXPECT_TRUE(fake.calls().empty());
    EXPECT_EQ(nt_user_info_w(nullptr), nullptr);
}

TEST(UserInfo, NarrowRecord)
{
    struct narrow_case {
        const char *what;
        fake_platform::charset narrow;
        std::string stored;     // the account's name in the fake's world (UTF-8)
        std::string full_name;  // likewise
        std::string asked;      // the narrow name asked, in the code page
        bool found;
        std::string narrow_full_name;
    };
    const std::string e_acute =
        "\xC3\xA9";  // U+00E9 in UTF-8; the byte 0xE9 in the single-byte code page
    std::string many_e;
    // 200 characters fit the wide record's 255, but at 2 bytes each they make 400 in UTF-8, too
    // many for the narrow one.
    for (int i = 0; i < 200; ++i) {
        many_e += e_acute;
    }
    using cs = fake_platform::charset;
    // many_e is refused as a name but only cut as a full name, because a cut name could be that of
    // another account. The cut keeps 127 whole characters, 254 bytes; a 255th byte would be half
    // of the next one.
    const narrow_case cases[] = {
        {"UTF-8", cs::utf8, "j" + e_acute, "Full", "j" + e_acute, true, "Full"},
        {"a name that fits wide but not in 255 narrow bytes is refused", cs::utf8, many_e, "Full",
         many_e, false, ""},
        {"a full name that does not fit is cut after a whole character", cs::utf8, "jo", many_e,
         "jo", true, many_e.substr(0, 254)},
        {"a name that is not UTF-8 is not looked up", cs::utf8, "jo", "Full", "j\xE9", false, ""},
        {"single-byte code page", cs::single_byte, "j" + e_acute, "Full", "j\xE9", true, "Full"},
    };
    for (const narrow_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.narrow = c.narrow;
        fake.add_user("-", c.stored, {c.full_name, true, "/home/x", "", 7, 8});
        owned<nt_user> found = own(nt_user_info(c.asked.c_str()));
        // No record is the right answer in some cases, so its presence is compared with found
        // first and the fields are read only when there is one.
        ASSERT_EQ(static_cast<bool>(found), c.found);
        if (found) {
            EXPECT_EQ(std::string(found->name), c.asked);
            EXPECT_EQ(std::string(found->full_name), c.narrow_full_name);
            EXPECT_EQ(std::string(found->home_dir), "/home/x");
            EXPECT_EQ(found->user_id, 7u);
            EXPECT_EQ(found->primary_group_id, 8u);
        }
    }
}

TEST(UserInfo, SecurityMessageOncePerProcess)
{
    scratch_directory here;
    fake_platform fake;
    fake.any_dc = {{0, "\\\\pdc"}};
    fake.dc_names = {{"CORP", {{0, "\\\\dc-corp"}}}};
    // All three lookups are refused with 5, two on this computer and one on CORP's controller, so
    // the message must appear once across different names and servers.
    fake.user_statuses = {{"-|first", 5}, {"-|second", 5}, {"\\\\dc-corp|third", 5}};
    for (const char *name : {"first", "second", "CORP\\third"}) {
        look_up(name);
    }
    const std::string log = here.event_log();
    // The message starts after 21 characters of time stamp. ASSERT is needed because substr(21)
    // throws on a shorter text.
    ASSERT_GE(log.size(), 21u);
    // Comparing all that remains, not just searching in it, also shows that the message was not
    // written twice.
    EXPECT_EQ(log.substr(21), security_message);
    EXPECT_EQ(log[0], '[');
}

// When the event log cannot be written, the message counts as written all the same.
TEST(UserInfo, SecurityMessageIsNotTriedAgain)
{
    scratch_directory here;
    // Without Admin the log file cannot be created, so the write for the first lookup fails.
    std::filesystem::remove(here.path() / "Admin");
    fake_platform fake;
    fake.user_statuses = {{"-|first", 5}, {"-|second", 5}};
    look_up("first");
    // The folder is back before the second refusal, so another try would succeed and leave text in
    // the log. The log has to stay empty.
    std::filesystem::create_directory(here.path() / "Admin");
    look_up("second");
    EXPECT_EQ(here.event_log(), "");
}

}  // namespace
