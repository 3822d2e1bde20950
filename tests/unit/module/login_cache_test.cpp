// The login cache, driven with explicit times: no test sleeps. Each test runs in a process
// of its own (gtest_discover_tests), so each starts with an empty table.
#include "login_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pool_test.hpp"

namespace {

constexpr int64_t T = 1'800'000'000;  // an arbitrary second, after 2026
constexpr const char *client = "192.0.2.1";

class LoginCache : public PoolTest {
  protected:
    std::string lookup(const char *user, const char *password, int64_t now,
                       const char *from = client)
    {
        const char *account = movari::login_cache_lookup(user, password, from, now, pool_);
        return account != nullptr ? account : "(none)";
    }
};

TEST_F(LoginCache, ServesAnEntryUpToSixtySecondsAfterTheLogon)
{
    movari::login_cache_insert("alice", "pw", client, "DOM\\alice", T);
    EXPECT_EQ(lookup("alice", "pw", T), "DOM\\alice");
    EXPECT_EQ(lookup("alice", "pw", T + 60), "DOM\\alice");
    EXPECT_EQ(lookup("alice", "pw", T + 61), "(none)");
}

TEST_F(LoginCache, MatchesNameExactlyAndPasswordByDigest)
{
    movari::login_cache_insert("alice", "pw", client, "alice", T);
    EXPECT_EQ(lookup("Alice", "pw", T), "(none)");
    EXPECT_EQ(lookup("alice", "PW", T), "(none)");
    EXPECT_EQ(lookup("alice", "pw2", T), "(none)");
    EXPECT_EQ(lookup("alice", "", T), "(none)");
    EXPECT_EQ(lookup("alice", nullptr, T), "(none)");
    EXPECT_EQ(lookup("alic", "pw", T), "(none)");
}

// A logon's rules may depend on the client (pam_access, pam_faillock): an entry serves only
// the address it was made for.
TEST_F(LoginCache, MatchesTheClientAddressOfTheLogon)
{
    movari::login_cache_insert("alice", "pw", "2001:db8::1", "alice", T);
    EXPECT_EQ(lookup("alice", "pw", T, "2001:db8::1"), "alice");
    EXPECT_EQ(lookup("alice", "pw", T, "2001:db8::2"), "(none)");
    EXPECT_EQ(lookup("alice", "pw", T, "2001:db8::10"), "(none)");
    EXPECT_EQ(lookup("alice", "pw", T, ""), "(none)");
    EXPECT_EQ(lookup("alice", "pw", T, nullptr), "(none)");
    // No address is an address of its own.
    movari::login_cache_insert("bob", "pw", nullptr, "bob", T);
    EXPECT_EQ(lookup("bob", "pw", T, nullptr), "bob");
    EXPECT_EQ(lookup("bob", "pw", T, ""), "bob");
    EXPECT_EQ(lookup("bob", "pw", T, "192.0.2.1"), "(none)");
    // An address that does not fit is not stored.
    const std::string longest(movari::login_cache_client_room - 1, '1');
    const std::string too_long(movari::login_cache_client_room, '2');
    movari::login_cache_insert("carol", "pw", longest.c_str(), "carol", T);
    movari::login_cache_insert("dave", "pw", too_long.c_str(), "dave", T);
    EXPECT_EQ(lookup("carol", "pw", T, longest.c_str()), "carol");
    EXPECT_EQ(lookup("dave", "pw", T, too_long.c_str()), "(none)");
}

// An entry keeps the account as the logon named it; the spelling of the logon's user file
// comes back only to a lookup for that same file.
TEST_F(LoginCache, KeepsTheLogonsSpellingForItsUserFileOnly)
{
    movari::login_cache_insert("grace", "pw", client, "grace", T, {"/a/users", "GRACE"});
    char *spelling = nullptr;
    const auto spelled_for = [&](const char *user_file) {
        const char *account =
            movari::login_cache_lookup("grace", "pw", client, T, pool_, user_file, &spelling);
        return std::string(account != nullptr ? account : "(none)") + " " +
               (spelling != nullptr ? spelling : "(none)");
    };
    EXPECT_EQ(spelled_for("/a/users"), "grace GRACE");
    EXPECT_EQ(spelled_for("/b/users"), "grace (none)");
    EXPECT_EQ(spelled_for(nullptr), "grace (none)");
    EXPECT_EQ(lookup("grace", "pw", T), "grace");
    // A path that does not fit keeps no spelling; the logon is still remembered.
    const std::string long_path(movari::login_cache_path_room, 'p');
    movari::login_cache_insert("hank", "pw", client, "hank", T, {long_path.c_str(), "HANK"});
    EXPECT_EQ(
        movari::login_cache_lookup("hank", "pw", client, T, pool_, long_path.c_str(), &spelling),
        std::string("hank"));
    EXPECT_EQ(spelling, nullptr);
}

TEST_F(LoginCache, ANewPasswordAddsASecondEntryAndTheOldOneStaysUntilItExpires)
{
    movari::login_cache_insert("alice", "old", client, "alice", T);
    movari::login_cache_insert("alice", "new", client, "alice", T + 30);
    EXPECT_EQ(lookup("alice", "old", T + 60), "alice");
    EXPECT_EQ(lookup("alice", "new", T + 60), "alice");
    EXPECT_EQ(lookup("alice", "old", T + 61), "(none)");
    EXPECT_EQ(lookup("alice", "new", T + 90), "alice");
}

TEST_F(LoginCache, AnEmptyPasswordIsCachedLikeAnyOther)
{
    movari::login_cache_insert("guest", "", client, "guest", T);
    EXPECT_EQ(lookup("guest", "", T), "guest");
    EXPECT_EQ(lookup("guest", "x", T), "(none)");
}

TEST_F(LoginCache, AFullTableStoresNothingUntilAnEntryHasExpired)
{
    for (int i = 0; i < movari::login_cache_entries; ++i) {
        movari::login_cache_insert(("user" + std::to_string(i)).c_str(), "pw", client, "acct", T);
    }
    // Every entry is still live at T + 60 (expires equals now): nothing is overwritten.
    movari::login_cache_insert("late", "pw", client, "late", T + 60);
    EXPECT_EQ(lookup("late", "pw", T + 60), "(none)");
    for (int i = 0; i < movari::login_cache_entries; ++i) {
        EXPECT_EQ(lookup(("user" + std::to_string(i)).c_str(), "pw", T + 60), "acct") << i;
    }
    // One second later every slot is free again.
    movari::login_cache_insert("later", "pw", client, "later", T + 61);
    EXPECT_EQ(lookup("later", "pw", T + 61), "later");
}

TEST_F(LoginCache, NamesThatDoNotFitAreNotStored)
{
    const std::string longest(255, 'a');
    const std::string too_long(256, 'b');
    struct Case {
        std::string user, account;
        bool stored;
    };
    const Case cases[] = {
        {longest, "acct", true},
        {"u1", longest, true},
        {too_long, "acct", false},
        {"u2", too_long, false},
    };
    for (const Case &c : cases) {
        movari::login_cache_insert(c.user.c_str(), "pw", client, c.account.c_str(), T);
        EXPECT_EQ(lookup(c.user.c_str(), "pw", T), c.stored ? c.account : "(none)")
            << c.user.size() << "/" << c.account.size();
    }
}

TEST_F(LoginCache, TheReturnedAccountIsACopyInTheCallersPool)
{
    movari::login_cache_insert("alice", "pw", client, "DOM\\alice", T);
    char *first = movari::login_cache_lookup("alice", "pw", client, T, pool_);
    ASSERT_NE(first, nullptr);
    first[0] = 'X';  // the caller may change its copy; the cache keeps its own
    EXPECT_EQ(lookup("alice", "pw", T), "DOM\\alice");
}

// Many request threads at once: every thread logs its own user in, finds it, and the
// table never hands one user's account to another. Run under ThreadSanitizer too.
TEST_F(LoginCache, ConcurrentInsertsAndLookupsKeepEntriesWhole)
{
    constexpr int threads = 16;
    constexpr int per_thread = 5;  // 80 entries: all fit
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, &wrong] {
            apr_pool_t *p = nullptr;
            apr_pool_create(&p, nullptr);
            for (int round = 0; round < 200; ++round) {
                const int i = round % per_thread;
                const std::string user = "u" + std::to_string(t) + "_" + std::to_string(i);
                const std::string account = "DOM\\" + user;
                if (round < per_thread) {
                    movari::login_cache_insert(user.c_str(), user.c_str(), client, account.c_str(),
                                               T);
                }
                const char *found =
                    movari::login_cache_lookup(user.c_str(), user.c_str(), client, T, p);
                if (found == nullptr || account != found) {
                    ++wrong;
                }
                apr_pool_clear(p);
            }
            apr_pool_destroy(p);
        });
    }
    for (std::thread &th : pool) {
        th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
