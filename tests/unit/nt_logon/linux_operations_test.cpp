// The Linux operations over the system's account services, run through the PAM and NSS
// wrappers with the accounts of linux_accounts.json (lib/nt_logon/testing/accounts.py) on
// the host web01.corp.example, "denied" refused by the password database; and the library
// as a whole on top of them.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fake_platform.h"
#include "linux/linux_names.h"
#include "linux/linux_operations.h"
#include "linux/pam_conversation.h"
#include "nt_domain.h"
#include "nt_logon.h"
#include "nt_user_info.h"
#include "test_support.h"

// The passes over the password database: the library's setpwent is this one, the test
// program's own, which counts and hands on to the next (the sanitizer's or the wrapper's).
std::atomic<int> database_passes{0};

extern "C" void setpwent() noexcept
{
    ++database_passes;
    static void *const next = dlsym(RTLD_NEXT, "setpwent");
    if (next != nullptr) {
        reinterpret_cast<void (*)()>(next)();
    }
}

namespace {

// The wrappers are preloaded and switched on: the tests below mean nothing otherwise.
class LinuxOperations : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("NSS_WRAPPER_PASSWD"), nullptr)
            << "run through accounts.py (see CMakeLists.txt)";
        ASSERT_NE(getenv("PAM_WRAPPER_SERVICE_DIR"), nullptr);
        nt_forget_state();
    }
    void TearDown() override
    {
        nt_forget_state();
    }
};

TEST(PamConversation, AnswersThePasswordOnceAndNothingElse)
{
    struct conversation_case {
        const char *what;
        std::vector<int> styles;
        int status;
        std::vector<const char *> answers;
    };
    const conversation_case cases[] = {
        {"the password prompt", {PAM_PROMPT_ECHO_OFF}, PAM_SUCCESS, {"secret"}},
        {"messages around it",
         {PAM_TEXT_INFO, PAM_PROMPT_ECHO_OFF, PAM_ERROR_MSG},
         PAM_SUCCESS,
         {nullptr, "secret", nullptr}},
        {"a visible prompt (a user name)", {PAM_PROMPT_ECHO_ON}, PAM_CONV_ERR, {}},
        {"a second hidden prompt (a one-time code)",
         {PAM_PROMPT_ECHO_OFF, PAM_PROMPT_ECHO_OFF},
         PAM_CONV_ERR,
         {}},
        {"a kind it does not know", {PAM_PROMPT_ECHO_OFF, 0x7777}, PAM_CONV_ERR, {}},
        {"no message", {}, PAM_CONV_ERR, {}},
    };
    for (const conversation_case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<pam_message> messages(c.styles.size());
        std::vector<const pam_message *> pointers;
        for (std::size_t i = 0; i < c.styles.size(); ++i) {
            messages[i] = {c.styles[i], "prompt"};
            pointers.push_back(&messages[i]);
        }
        nt_linux::conversation_state state{"secret", 0};
        pam_response *responses = nullptr;
        const int status = nt_linux::answer_conversation(static_cast<int>(pointers.size()),
                                                         pointers.data(), &responses, &state);
        EXPECT_EQ(status, c.status);
        if (status != PAM_SUCCESS) {
            EXPECT_EQ(responses, nullptr);
            continue;
        }
        ASSERT_NE(responses, nullptr);
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            if (c.answers[i] == nullptr) {
                EXPECT_EQ(responses[i].resp, nullptr);
            } else {
                EXPECT_STREQ(responses[i].resp, c.answers[i]);
            }
            free(responses[i].resp);
        }
        free(responses);
    }
    // A later prompt of the same logon is a second one.
    nt_linux::conversation_state state{"secret", 1};
    const pam_message prompt{PAM_PROMPT_ECHO_OFF, "Password: "};
    const pam_message *pointer = &prompt;
    pam_response *responses = nullptr;
    EXPECT_EQ(nt_linux::answer_conversation(1, &pointer, &responses, &state), PAM_CONV_ERR);
}

TEST_F(LinuxOperations, UserInformationFromThePasswordDatabase)
{
    struct lookup_case {
        const char16_t *server;
        const char16_t *user;
        nt_status status;
        const char *name;
        const char *full_name;
        const char *home_dir;
    };
    const lookup_case cases[] = {
        {nullptr, u"alice", 0, "alice", "Alice Liddell", "/home/alice"},
        {u"\\\\corp.example", u"bob", 0, "corp.example\\bob", "Bob Builder", "/home/bob"},
        {u"\\\\CORP", u"dave", 0, "CORP\\dave", "Dave Null", "/home/dave"},
        {nullptr, u"j\u00FCrgen", 0, "j\xC3\xBCrgen", "J\xC3\xBCrgen M\xC3\xBCller",
         "/home/j\xC3\xBCrgen"},
        {nullptr, u"bob", 2221, nullptr, nullptr, nullptr},
        {u"\\\\corp.example", u"alice", 2221, nullptr, nullptr, nullptr},
        {nullptr, u"", 2221, nullptr, nullptr, nullptr},
        {nullptr, u"denied", 5, nullptr, nullptr, nullptr},
        {u"not-a-server", u"alice", nt_linux::status_bad_net_path, nullptr, nullptr, nullptr},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(utf8_of(c.server) + " " + utf8_of(c.user));
        void *block = nullptr;
        EXPECT_EQ(nt_linux::net_user_get_info(c.server, c.user, 3, &block), c.status);
        if (c.status != 0) {
            EXPECT_EQ(block, nullptr);
            continue;
        }
        ASSERT_NE(block, nullptr);
        const auto *info = static_cast<const nt_user_info_3 *>(block);
        EXPECT_EQ(utf8_of(info->usri3_name), c.name);
        EXPECT_EQ(utf8_of(info->usri3_full_name), c.full_name);
        EXPECT_EQ(utf8_of(info->usri3_home_dir), c.home_dir);
        EXPECT_GE(info->usri3_user_id, 20000u);
        EXPECT_EQ(info->usri3_primary_group_id, 20000u);
        nt_system_platform()->NetApiBufferFree(block);
    }
    void *block = nullptr;
    EXPECT_EQ(nt_linux::net_user_get_info(nullptr, u"alice", 10, &block),
              nt_linux::status_invalid_level);
}

TEST_F(LinuxOperations, EnumerationPagesThroughTheWholeList)
{
    for (uint32_t preferred : {1u, 200u, 2048u}) {
        SCOPED_TRACE(preferred);
        std::vector<std::string> names;
        std::vector<std::string> full_names;
        uint32_t resume = 0;
        int pages = 0;
        nt_status status;
        do {
            void *block = nullptr;
            uint32_t read = 0;
            uint32_t total = 0;
            status =
                nt_linux::net_user_enum(nullptr, 10, 0, &block, preferred, &read, &total, &resume);
            ASSERT_TRUE(status == 0 || status == 234) << status;
            ASSERT_GT(read, 0u);
            const auto *entries = static_cast<const nt_user_info_10 *>(block);
            for (uint32_t i = 0; i < read; ++i) {
                names.push_back(utf8_of(entries[i].usri10_name));
                full_names.push_back(utf8_of(entries[i].usri10_full_name));
            }
            nt_system_platform()->NetApiBufferFree(block);
            ++pages;
        } while (status == 234 && pages < 100);
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(resume, 0u);
        // The wrapper accounts follow the system's own entries, each once, in file order;
        // this computer's only, as Windows lists them: no DOMAIN\name nor name@domain.
        // ("denied" is refused, not listed)
        ASSERT_GE(names.size(), 7u);
        const std::vector<std::string> accounts(names.end() - 7, names.end());
        EXPECT_EQ(accounts, (std::vector<std::string>{"grace", "GRACE", "hank", "HANK", "alice",
                                                      "carol", "j\xC3\xBCrgen"}));
        EXPECT_EQ(full_names.back(), "J\xC3\xBCrgen M\xC3\xBCller");
        if (preferred == 1) {
            EXPECT_EQ(pages, static_cast<int>(names.size()));
        }
    }
}

// One page of the enumeration: its status and entries' names; the resume handle moves on.
struct enum_page {
    nt_status status;
    std::vector<std::string> names;
};

enum_page read_page(uint32_t preferred, uint32_t &resume)
{
    void *block = nullptr;
    uint32_t read = 0;
    uint32_t total = 0;
    enum_page page{
        nt_linux::net_user_enum(nullptr, 10, 0, &block, preferred, &read, &total, &resume), {}};
    const auto *entries = static_cast<const nt_user_info_10 *>(block);
    for (uint32_t i = 0; i < read; ++i) {
        page.names.push_back(utf8_of(entries[i].usri10_name));
    }
    nt_system_platform()->NetApiBufferFree(block);
    return page;
}

// Every name of one enumeration in pages of one entry; empty when it does not end well.
std::vector<std::string> read_whole_list()
{
    std::vector<std::string> names;
    uint32_t resume = 0;
    for (int pages = 0; pages < 100; ++pages) {
        const enum_page page = read_page(1, resume);
        if ((page.status != 0 && page.status != 234) || page.names.size() != 1) {
            return {};
        }
        names.push_back(page.names[0]);
        if (page.status == 0) {
            return resume == 0 ? names : std::vector<std::string>();
        }
    }
    return {};
}

// The database is read once per enumeration, at its first page, whatever the number of pages;
// two enumerations under way at once each read their own list through.
TEST_F(LinuxOperations, EnumerationReadsTheDatabaseOnce)
{
    const int before = database_passes;
    const std::vector<std::string> alone = read_whole_list();
    ASSERT_GT(alone.size(), 5u);
    EXPECT_EQ(database_passes - before, 1);

    uint32_t first = 0;
    uint32_t second = 0;
    std::vector<std::string> first_names;
    std::vector<std::string> second_names;
    nt_status first_status = 234;
    nt_status second_status = 234;
    for (std::size_t i = 0; i <= alone.size() && (first_status == 234 || second_status == 234);
         ++i) {
        for (auto [resume, names, status] : {std::tie(first, first_names, first_status),
                                             std::tie(second, second_names, second_status)}) {
            if (status == 234) {
                const enum_page page = read_page(1, resume);
                status = page.status;
                names.insert(names.end(), page.names.begin(), page.names.end());
            }
        }
    }
    EXPECT_EQ(first_names, alone);
    EXPECT_EQ(second_names, alone);
    EXPECT_EQ(database_passes - before, 3);

    // A page asked for again with the same handle comes again, from the same read.
    uint32_t resume = 0;
    EXPECT_EQ(read_page(1, resume).names, std::vector<std::string>{alone[0]});
    uint32_t again = resume;
    EXPECT_EQ(read_page(1, resume).names, std::vector<std::string>{alone[1]});
    EXPECT_EQ(read_page(1, again).names, std::vector<std::string>{alone[1]});
    EXPECT_EQ(again, resume);
    EXPECT_EQ(database_passes - before, 4);
}

// A handle whose enumeration is no longer known (its snapshot given up) goes on from its
// position in a fresh read; one of another list's length ends the enumeration.
TEST_F(LinuxOperations, EnumerationGoesOnFromAForgottenHandle)
{
    const std::vector<std::string> all = read_whole_list();
    ASSERT_GT(all.size(), 3u);
    uint32_t resume = 3;
    const int before = database_passes;
    const enum_page page = read_page(1, resume);
    EXPECT_EQ(page.status, 234u);
    EXPECT_EQ(page.names, std::vector<std::string>{all[3]});
    EXPECT_EQ(read_page(1, resume).names, std::vector<std::string>{all[4]});
    EXPECT_EQ(database_passes - before, 1);

    resume = 0x00FFFFFFu;
    const enum_page past = read_page(1, resume);
    EXPECT_EQ(past.status, 0u);
    EXPECT_TRUE(past.names.empty());
    EXPECT_EQ(resume, 0u);
}

// Searches at once in threads each read their list through (under the sanitizers).
TEST_F(LinuxOperations, EnumerationsInThreads)
{
    const std::vector<std::string> all = read_whole_list();
    ASSERT_FALSE(all.empty());
    std::vector<std::vector<std::string>> seen(12);
    std::vector<std::thread> threads;
    for (std::vector<std::string> &names : seen) {
        threads.emplace_back([&names] { names = read_whole_list(); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    for (const std::vector<std::string> &names : seen) {
        EXPECT_EQ(names, all);
    }
    owned<nt_user> carol = own(nt_find_user_by_full_name("carol jones"));
    ASSERT_TRUE(carol);
    EXPECT_STREQ(carol->name, "carol");
}

TEST_F(LinuxOperations, ComputerDomainAndControllers)
{
    void *block = nullptr;
    ASSERT_EQ(nt_linux::net_wksta_get_info(nullptr, 100, &block), 0u);
    const auto *info = static_cast<const nt_wksta_info_100 *>(block);
    EXPECT_EQ(utf8_of(info->wki100_langroup), "corp.example");
    EXPECT_EQ(utf8_of(info->wki100_computername), "web01");
    nt_system_platform()->NetApiBufferFree(block);

    struct dc_case {
        const char16_t *domain;
        nt_status status;
        const char *name;
    };
    const dc_case cases[] = {
        {u"CORP", 0, "\\\\CORP"},
        {u"corp.example", 0, "\\\\corp.example"},
        {u"", NT_STATUS_DC_NOT_FOUND, nullptr},
        {u".", NT_STATUS_DC_NOT_FOUND, nullptr},
    };
    for (const dc_case &c : cases) {
        SCOPED_TRACE(utf8_of(c.domain));
        char16_t *name = nullptr;
        EXPECT_EQ(nt_linux::net_get_dc_name(nullptr, c.domain, &name), c.status);
        if (c.status == 0) {
            EXPECT_EQ(utf8_of(name), c.name);
            nt_system_platform()->NetApiBufferFree(name);
        } else {
            EXPECT_EQ(name, nullptr);
        }
    }
    char16_t *any = nullptr;
    ASSERT_EQ(nt_linux::net_get_any_dc_name(nullptr, nullptr, &any), 0u);
    EXPECT_EQ(utf8_of(any), "\\\\corp.example");
    nt_system_platform()->NetApiBufferFree(any);
}

// The host's domain comes from its name, or else from the canonical name the resolver
// gives for it; a host name with neither has no domain, and then no primary controller.
// A host without a domain answers an empty langroup beside its computer name: a definite
// answer, unlike a resolver failure.
TEST_F(LinuxOperations, ComputerDomainFromTheResolver)
{
    struct host_case {
        const char *hostname;
        const char *domain;
        const char *computer;
    };
    const host_case cases[] = {
        {"web01", "corp.example", "web01"},  // the hosts file maps it to web01.corp.example
        {"lonely", "", "lonely"},
        {"db.other.example.", "other.example", "db"},
    };
    const std::string saved = getenv("NSS_WRAPPER_HOSTNAME");
    for (const host_case &c : cases) {
        SCOPED_TRACE(c.hostname);
        setenv("NSS_WRAPPER_HOSTNAME", c.hostname, 1);
        nt_linux::forget_computer_domain();  // the platform keeps what it found
        void *block = nullptr;
        ASSERT_EQ(nt_linux::net_wksta_get_info(nullptr, 100, &block), 0u);
        const auto *info = static_cast<const nt_wksta_info_100 *>(block);
        EXPECT_EQ(utf8_of(info->wki100_langroup), c.domain);
        EXPECT_EQ(utf8_of(info->wki100_computername), c.computer);
        nt_system_platform()->NetApiBufferFree(block);
        char16_t *any = nullptr;
        EXPECT_EQ(nt_linux::net_get_any_dc_name(nullptr, nullptr, &any),
                  c.domain[0] != 0 ? 0u : NT_STATUS_DC_NOT_FOUND);
        nt_system_platform()->NetApiBufferFree(any);
    }
    setenv("NSS_WRAPPER_HOSTNAME", saved.c_str(), 1);
    nt_linux::forget_computer_domain();
}

// The service's stack starts with a test module that asks for a delay after failure and
// refuses any logon whose application would sleep through it (no PAM_FAIL_DELAY function):
// the accepted cases show that a failed logon returns at once.
TEST_F(LinuxOperations, LogonThroughPam)
{
    struct pam_case {
        const char16_t *user;
        const char16_t *domain;
        const char16_t *password;
        uint32_t type;
        int accepted;
        nt_refusal_kind kind;  // NONE: accepted, or PAM was not asked
    };
    constexpr nt_refusal_kind none = NT_REFUSAL_NONE;
    constexpr nt_refusal_kind wrong = NT_REFUSAL_WRONG_PASSWORD;
    const pam_case cases[] = {
        {u"alice", u".", u"alice-pw", 8, 1, none},
        {u"alice", u".", u"wrong", 8, 0, wrong},
        {u"alice", u".", u"", 8, 0, wrong},
        {u"bob", u"corp.example", u"bob-pw", 8, 1, none},
        {u"bob", u".", u"bob-pw", 8, 0, wrong},
        {u"dave", u"CORP", u"dave-pw", 8, 1, none},
        {u"dave", u"corp", u"dave-pw", 8, 0, wrong},
        {u"j\u00FCrgen", u".", u"gr\u00FC\u00DFe", 8, 1, none},
        {u"nobody-here", u".", u"x", 8, 0, wrong},
        {u"", u".", u"alice-pw", 8, 0, none},
        {u"alice", u".", u"alice-pw", 2, 0, none},
    };
    for (const pam_case &c : cases) {
        SCOPED_TRACE(utf8_of(c.domain) + "\\" + utf8_of(c.user) + " " + std::to_string(c.type));
        void *token = nullptr;
        nt_logon_refusal refusal{};
        EXPECT_EQ(nt_linux::logon_user_w(c.user, c.domain, c.password, c.type, 0, nullptr, &token,
                                         &refusal),
                  c.accepted);
        EXPECT_EQ(token != nullptr, c.accepted == 1);
        EXPECT_EQ(refusal.kind, c.kind);
        if (c.kind != none) {
            // PAM's own text and the library's service name come with every refusal.
            EXPECT_STREQ(refusal.text, pam_strerror(nullptr, static_cast<int>(refusal.code)));
            EXPECT_STREQ(refusal.service, "mod_auth_movari2");
        }
        if (token != nullptr) {
            EXPECT_EQ(nt_linux::close_handle(token), 1);
        }
    }
    const char16_t lone[] = {u'a', 0xDC00, 0};
    void *token = nullptr;
    EXPECT_EQ(nt_linux::logon_user_w(u"alice", u".", lone, 8, 0, nullptr, &token, nullptr), 0);
}

// The account PAM logged on is named by the password database: by the uid of the name PAM
// was given, so another name of the same account answers the account's own.
TEST_F(LinuxOperations, AccountOfALogonByItsUid)
{
    struct naming_case {
        const char16_t *user;
        const char16_t *domain;
        const char *account;  // null: no account named
        uint32_t code;
    };
    const naming_case cases[] = {
        {u"alice", u".", "alice", 0},
        {u"HANK", u".", "hank", 0},  // one account, two names: the first is its own
        {u"ERIN", u"CORP", "CORP\\erin", 0},
        {u"bob", u"corp.example", "corp.example\\bob", 0},
        {u"grace", u".", "grace", 0},
        {u"GRACE", u".", "GRACE", 0},  // another account
        {u"nobody-here", u".", nullptr, NT_STATUS_USER_NOT_FOUND},
        {u"denied", u".", nullptr, NT_STATUS_ACCESS_DENIED},  // PAM knows it; NSS refuses it
    };
    for (const naming_case &c : cases) {
        SCOPED_TRACE(utf8_of(c.domain) + "\\" + utf8_of(c.user));
        char16_t account[NT_ACCOUNT_UNITS];
        nt_logon_refusal refusal{};
        const int named = nt_linux::account_of_logon_w(nullptr, c.user, c.domain, account,
                                                       NT_ACCOUNT_UNITS, &refusal);
        EXPECT_EQ(named, c.account != nullptr ? 1 : 0);
        if (c.account != nullptr) {
            EXPECT_EQ(utf8_of(account), c.account);
        } else {
            EXPECT_EQ(refusal.kind, NT_REFUSAL_OTHER);
            EXPECT_EQ(refusal.code, c.code);
            EXPECT_NE(refusal.text[0], 0);
        }
    }
    char16_t small[5];
    nt_logon_refusal refusal{};
    EXPECT_EQ(nt_linux::account_of_logon_w(nullptr, u"alice", u".", small, 5, &refusal), 0);
}

// A wrong password is the user's affair; every other PAM answer is the administrator's.
TEST(PamRefusals, KindOfEachStatus)
{
    struct status_case {
        int status;
        nt_refusal_kind kind;
    };
    const status_case cases[] = {
        {PAM_SUCCESS, NT_REFUSAL_NONE},
        {PAM_AUTH_ERR, NT_REFUSAL_WRONG_PASSWORD},
        {PAM_USER_UNKNOWN, NT_REFUSAL_WRONG_PASSWORD},
        {PAM_ABORT, NT_REFUSAL_SERVICE},
        {PAM_SYSTEM_ERR, NT_REFUSAL_SERVICE},
        {PAM_OPEN_ERR, NT_REFUSAL_SERVICE},
        {PAM_SYMBOL_ERR, NT_REFUSAL_SERVICE},
        {PAM_SERVICE_ERR, NT_REFUSAL_SERVICE},
        {PAM_BUF_ERR, NT_REFUSAL_SERVICE},
        {PAM_MODULE_UNKNOWN, NT_REFUSAL_SERVICE},
        {PAM_AUTHINFO_UNAVAIL, NT_REFUSAL_INFO_UNAVAILABLE},
        {PAM_CRED_INSUFFICIENT, NT_REFUSAL_INFO_UNAVAILABLE},
        {PAM_ACCT_EXPIRED, NT_REFUSAL_ACCOUNT_DISABLED},
        {PAM_PERM_DENIED, NT_REFUSAL_ACCOUNT_DISABLED},
        {PAM_MAXTRIES, NT_REFUSAL_ACCOUNT_DISABLED},  // locked out, as Windows' 1909
        {PAM_NEW_AUTHTOK_REQD, NT_REFUSAL_PASSWORD_CHANGE},
        {PAM_AUTHTOK_EXPIRED, NT_REFUSAL_PASSWORD_EXPIRED},
        {PAM_CONV_ERR, NT_REFUSAL_OTHER},
    };
    for (const status_case &c : cases) {
        SCOPED_TRACE(pam_strerror(nullptr, c.status));
        EXPECT_EQ(nt_linux::refusal_of_pam_status(c.status), c.kind);
    }
}

// One account is one uid of the password database: spellings in other letter case are
// other accounts unless the database gives them the same uid.
TEST_F(LinuxOperations, SameAccountByUid)
{
    struct same_case {
        const char16_t *a;
        const char16_t *b;
        int same;
    };
    const same_case cases[] = {
        {u"grace", u"GRACE", 0},  // two accounts
        {u"hank", u"HANK", 1},    // one account, two names
        {u"HANK", u"hank", 1},
        {u"hank", u"hank", 1},
        {u"CORP\\erin", u"CORP\\ERIN", 1},
        {u"CORP\\erin", u"erin", 0},  // no such local account
        {u"hank", u"Hank", 0},        // a spelling the database does not know
        {u"nobody-here", u"nobody-here", 0},
        {u"alice", u"denied", 0},  // refused by the database
        {u"", u"", 0},
    };
    for (const same_case &c : cases) {
        SCOPED_TRACE(utf8_of(c.a) + " " + utf8_of(c.b));
        EXPECT_EQ(nt_linux::same_account_w(c.a, c.b), c.same);
    }
    const char16_t lone[] = {u'h', 0xDC00, 0};
    EXPECT_EQ(nt_linux::same_account_w(u"hank", lone), 0);
    // Through the library, as the authentication module asks.
    EXPECT_EQ(nt_same_account("hank", "HANK"), 1);
    EXPECT_EQ(nt_same_account("grace", "GRACE"), 0);
}

// The library on top of the Linux operations.
TEST_F(LinuxOperations, LogonsEndToEnd)
{
    expect_logons({
        {"alice", "alice-pw", 0, "alice"},
        {"alice", "wrong", NT_LOGON_FAILURE, "alice"},
        {"bob", "bob-pw", 0, "corp.example\\bob"},  // the second attempt, in the computer's domain
        {"corp.example\\bob", "bob-pw", 0, "corp.example\\bob"},
        {"CORP\\dave", "dave-pw", 0, "CORP\\dave"},
        {"CORP\\ERIN", "erin-pw", 0, "CORP\\erin"},  // the account's own name, not the alias
        {"HANK", "hank-pw", 0, "hank"},
        {"WEB01\\alice", "alice-pw", 0, "alice"},  // the computer's name: its own account
        {"web01\\bob", "bob-pw", NT_LOGON_FAILURE, "web01\\bob"},  // not a local one
        {"carol jones", "carol-pw", 0, "carol"},                   // a full name
        // Domain accounts' full names find nobody: the search lists this computer's only.
        {"Dave Null", "dave-pw", NT_LOGON_FAILURE, "Dave Null"},      // CORP\dave
        {"Ivan Domain", "ivan-pw", NT_LOGON_FAILURE, "Ivan Domain"},  // ivan@corp.example
        {"j\xC3\xBCrgen",
         "gr\xC3\xBC\xC3\x9F"
         "e",
         0, "j\xC3\xBCrgen"},
        {"j\xFCrgen",
         "gr\xFC\xDF"
         "e",
         NT_LOGON_FAILURE, "j\xFCrgen"},  // Latin-1, not UTF-8
        {"", "alice-pw", NT_LOGON_FAILURE, ""},
    });
}

TEST_F(LinuxOperations, LookupsEndToEnd)
{
    scratch_directory here;
    owned<nt_user> bob = own(nt_user_info("bob"));  // not local: found in the computer's domain
    ASSERT_TRUE(bob);
    EXPECT_STREQ(bob->name, "bob");
    EXPECT_STREQ(bob->full_name, "Bob Builder");
    owned<nt_user> dave = own(nt_user_info("CORP\\dave"));
    ASSERT_TRUE(dave);
    EXPECT_STREQ(dave->name, "CORP\\dave");
    owned<nt_user> carol = own(nt_find_user_by_full_name("CAROL JONES"));
    ASSERT_TRUE(carol);
    EXPECT_STREQ(carol->name, "carol");
    EXPECT_STREQ(carol->home_dir, "/home/carol");
    EXPECT_EQ(take_text(nt_workstation_domain()), "corp.example");

    // A lookup refused for lack of rights writes the security message, once.
    EXPECT_EQ(nt_user_info("denied"), nullptr);
    EXPECT_EQ(nt_user_info("denied"), nullptr);
    const std::string log = here.event_log();
    EXPECT_EQ(log.find("Windows Security Error: Local user SYSTEM"), 21u) << log;
    EXPECT_EQ(log.find("Windows Security Error", 22), std::string::npos);
}

}  // namespace
