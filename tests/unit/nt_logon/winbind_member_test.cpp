// The Linux operations on a winbind member of the domain CORP, as the NSS and PAM wrappers
// stand in for it (see CMakeLists.txt): a stand-in libwbclient answers the NetBIOS domain,
// and NSS and PAM take a bare name for the domain's account, as winbind on a domain
// controller does. The library must answer as a Windows member of that domain.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_platform.h"
#include "linux/linux_names.h"
#include "linux/linux_operations.h"
#include "nt_domain.h"
#include "nt_logon.h"
#include "nt_user_info.h"
#include "test_support.h"

namespace {

class WinbindMember : public testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("MOVARI_NSS_ASSUME_DOMAIN"), nullptr)
            << "run through accounts.py --assume-domain (see CMakeLists.txt)";
        setenv("MOVARI_FAKE_WBC_DOMAIN", "CORP", 1);
        unsetenv("MOVARI_FAKE_WBC_SEPARATOR");
        nt_linux::forget_computer_domain();
        nt_forget_state();
    }
    void TearDown() override
    {
        nt_linux::forget_computer_domain();
        nt_forget_state();
    }
};

std::string langroup()
{
    void *block = nullptr;
    if (nt_linux::net_wksta_get_info(nullptr, 100, &block) != 0) {
        return "(failed)";
    }
    const std::string domain = utf8_of(static_cast<nt_wksta_info_100 *>(block)->wki100_langroup);
    nt_system_platform()->NetApiBufferFree(block);
    return domain;
}

// The host's DNS name is web01.corp.example; a Windows member's langroup is the NetBIOS
// name of its domain, which winbind knows. Without winbind, the DNS domain stays.
TEST_F(WinbindMember, ComputerDomainIsWinbindsNetbiosName)
{
    struct domain_case {
        const char *winbind_domain;  // nullptr: winbindd not running
        const char *separator;
        const char *langroup;
    };
    const domain_case cases[] = {
        {"CORP", nullptr, "CORP"},
        {"CORP", "+", "corp.example"},  // CORP+name is no DOMAIN\name the library could ask
        {"", nullptr, "corp.example"},
        {nullptr, nullptr, "corp.example"},
    };
    for (const domain_case &c : cases) {
        SCOPED_TRACE(std::string(c.winbind_domain != nullptr ? c.winbind_domain : "(none)") +
                     (c.separator != nullptr ? c.separator : ""));
        if (c.winbind_domain != nullptr) {
            setenv("MOVARI_FAKE_WBC_DOMAIN", c.winbind_domain, 1);
        } else {
            unsetenv("MOVARI_FAKE_WBC_DOMAIN");
        }
        if (c.separator != nullptr) {
            setenv("MOVARI_FAKE_WBC_SEPARATOR", c.separator, 1);
        } else {
            unsetenv("MOVARI_FAKE_WBC_SEPARATOR");
        }
        nt_linux::forget_computer_domain();
        EXPECT_EQ(langroup(), c.langroup);
    }
    // The answer is kept for the process, as domain membership changes only with a restart.
    setenv("MOVARI_FAKE_WBC_DOMAIN", "CORP", 1);
    nt_linux::forget_computer_domain();
    EXPECT_EQ(langroup(), "CORP");
    setenv("MOVARI_FAKE_WBC_DOMAIN", "ELSEWHERE", 1);
    EXPECT_EQ(langroup(), "CORP");
}

// A winbindd that does not answer while its socket is there is down for now: no answer, to
// be asked again (the DNS domain would be kept for the process). Without a socket, this
// host does not use winbind.
TEST_F(WinbindMember, WinbindDownIsNoAnswer)
{
    scratch_directory here;
    const std::string socket_path = (here.path() / "pipe").string();
    std::string domain = "stale";
    unsetenv("MOVARI_FAKE_WBC_DOMAIN");
    EXPECT_EQ(nt_linux::winbind_domain(domain, socket_path.c_str()),
              nt_linux::winbind_answer::not_in_use);
    EXPECT_EQ(domain, "");
    {
        std::FILE *file = std::fopen(socket_path.c_str(), "w");  // a file, not a socket
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    EXPECT_EQ(nt_linux::winbind_domain(domain, socket_path.c_str()),
              nt_linux::winbind_answer::not_in_use);
    std::remove(socket_path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    close(listener);  // the socket stays behind, as a stopped winbindd leaves it
    EXPECT_EQ(nt_linux::winbind_domain(domain, socket_path.c_str()),
              nt_linux::winbind_answer::unavailable);
    setenv("MOVARI_FAKE_WBC_DOMAIN", "CORP", 1);
    EXPECT_EQ(nt_linux::winbind_domain(domain, socket_path.c_str()),
              nt_linux::winbind_answer::found);
    EXPECT_EQ(domain, "CORP");
    std::remove(socket_path.c_str());
}

TEST(DomainSpelling, AnswersDomainAccount)
{
    struct spelling_case {
        const char *asked;
        const char *answered;
        bool domain_account;
    };
    const spelling_case cases[] = {
        {"erin", "CORP\\erin", true},  // winbind on a DC, for a bare name
        {"erin", "erin", false},       // a local account
        {"Erin", "erin", false},       // a case-insensitive service's spelling
        {"CORP\\erin", "CORP\\erin", false},
        {"corp\\ERIN", "CORP\\erin", false},
        {"erin", nullptr, false},
    };
    for (const spelling_case &c : cases) {
        SCOPED_TRACE(std::string(c.asked) + " -> " + (c.answered ? c.answered : "(null)"));
        EXPECT_EQ(nt_linux::answers_domain_account(c.asked, c.answered), c.domain_account);
    }
}

// A bare name that NSS answers with the domain's account is not this computer's: its lookup
// without a server finds none, the domain's controller finds it, and two names are one
// account only where both are the domain's.
TEST_F(WinbindMember, BareDomainNameIsNoLocalAccount)
{
    void *block = nullptr;
    EXPECT_EQ(nt_linux::net_user_get_info(nullptr, u"erin", 3, &block), NT_STATUS_USER_NOT_FOUND);
    EXPECT_EQ(block, nullptr);
    ASSERT_EQ(nt_linux::net_user_get_info(u"\\\\CORP", u"erin", 3, &block), 0u);
    nt_system_platform()->NetApiBufferFree(block);
    ASSERT_EQ(nt_linux::net_user_get_info(nullptr, u"alice", 3, &block), 0u);
    nt_system_platform()->NetApiBufferFree(block);

    EXPECT_FALSE(nt_linux::known_only_in_a_domain("alice"));
    EXPECT_TRUE(nt_linux::known_only_in_a_domain("erin"));
    EXPECT_FALSE(nt_linux::known_only_in_a_domain("CORP\\erin"));
    EXPECT_FALSE(nt_linux::known_only_in_a_domain("nobody-here"));

    EXPECT_EQ(nt_linux::same_account_w(u"erin", u"CORP\\erin"), 0);
    EXPECT_EQ(nt_linux::same_account_w(u"CORP\\erin", u"erin"), 0);
    EXPECT_EQ(nt_linux::same_account_w(u"erin", u"erin"), 0);
    EXPECT_EQ(nt_linux::same_account_w(u"CORP\\erin", u"CORP\\erin"), 1);
}

// PAM would take the bare name (its passdb holds it, as pam_winbind on a DC does); the
// logon against this computer refuses it before asking, as Windows refuses a name this
// computer does not have, and the domain's logon takes it.
TEST_F(WinbindMember, LogonAgainstThisComputerIsLocalOnly)
{
    void *token = nullptr;
    nt_logon_refusal refusal{};
    EXPECT_EQ(nt_linux::logon_user_w(u"erin", u".", u"erin-pw", 8, 0, nullptr, &token, &refusal),
              0);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(refusal.kind, NT_REFUSAL_NONE);  // PAM was not asked
    EXPECT_EQ(nt_linux::logon_user_w(u"erin", u"CORP", u"erin-pw", 8, 0, nullptr, &token, &refusal),
              1);
    EXPECT_EQ(nt_linux::logon_user_w(u"alice", u".", u"alice-pw", 8, 0, nullptr, &token, &refusal),
              1);
}

// The library as a whole, as the authentication module asks: the answers a Windows member
// of CORP gives.
TEST_F(WinbindMember, LogonsAnswerTheDomainsNames)
{
    expect_logons({
        {"erin", "erin-pw", 0, "CORP\\erin"},  // retried in the computer's domain, CORP
        {"CORP\\erin", "erin-pw", 0, "CORP\\erin"},
        // The full-name search lists this computer's accounts only, not the domain's.
        {"Erin Domain", "erin-pw", NT_LOGON_FAILURE, "Erin Domain"},
        {"erin", "wrong", NT_LOGON_FAILURE, "erin"},
        {"WEB01\\erin", "erin-pw", NT_LOGON_FAILURE, "WEB01\\erin"},  // this computer has none
        {"alice", "alice-pw", 0, "alice"},
        {"zed", "zed-pw", NT_LOGON_FAILURE, "zed"},  // another domain's: not retried there
    });
    EXPECT_EQ(take_text(nt_workstation_domain()), "CORP");
    owned<nt_user> erin = own(nt_user_info("erin"));  // found in the primary domain
    ASSERT_TRUE(erin);
    EXPECT_STREQ(erin->full_name, "Erin Domain");
    EXPECT_EQ(nt_same_account("erin", "CORP\\erin"), 0);
}

}  // namespace
