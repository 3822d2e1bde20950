// The real Windows operations, as far as wine answers them: it knows the computer's
// workgroup and no domain, users or account list; it cannot check passwords (its LogonUserW
// accepts everything), so the logon below only shows that the calls and the token go
// through.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "nt_domain.h"
#include "nt_logon.h"
#include "nt_user_info.h"
#include "test_support.h"

namespace {

class WindowsOperations : public testing::Test {
  protected:
    void SetUp() override
    {
        nt_forget_state();
    }
    void TearDown() override
    {
        nt_forget_state();
    }
};

TEST_F(WindowsOperations, ComputerDomainThroughTheCache)
{
    const nt_platform &p = *nt_system_platform();
    void *block = nullptr;
    ASSERT_EQ(p.NetWkstaGetInfo(nullptr, 100, &block), 0u);
    const std::string langroup =
        utf8_of(static_cast<const nt_wksta_info_100 *>(block)->wki100_langroup);
    EXPECT_EQ(p.NetApiBufferFree(block), 0u);
    EXPECT_FALSE(langroup.empty());
    EXPECT_EQ(take_text(nt_workstation_domain()), langroup);
    EXPECT_EQ(take_text(nt_workstation_domain()), langroup);
}

TEST_F(WindowsOperations, LookupsWithoutAnswersAnswerNone)
{
    EXPECT_EQ(nt_user_info("no-such-user-here"), nullptr);
    EXPECT_EQ(nt_user_info("NO-SUCH-DOMAIN\\no-such-user"), nullptr);
    EXPECT_EQ(nt_find_user_by_full_name("No Such Person"), nullptr);
}

TEST_F(WindowsOperations, NarrowTextThroughTheCodePage)
{
    const nt_platform &p = *nt_system_platform();
    char16_t wide[16];
    ASSERT_EQ(p.MultiByteToWideChar(NT_CP_ACP, 0, "alice", -1, wide, 16), 6);
    EXPECT_EQ(utf8_of(wide), "alice");
    char narrow[16];
    int used_default = 1;
    ASSERT_EQ(p.WideCharToMultiByte(NT_CP_ACP, 0, wide, -1, narrow, 16, nullptr, &used_default), 6);
    EXPECT_STREQ(narrow, "alice");
    EXPECT_EQ(used_default, 0);
    EXPECT_EQ(p.MultiByteToWideChar(NT_CP_ACP, 0, "too long", -1, wide, 4), 0);
}

// Windows account names are not case-sensitive: the system's ordinal comparison decides.
TEST_F(WindowsOperations, SameAccountWithoutRegardToLetterCase)
{
    const nt_platform &p = *nt_system_platform();
    EXPECT_EQ(p.SameAccountW(u"lumoradmin", u"LumorAdmin"), 1);
    EXPECT_EQ(p.SameAccountW(u"CORP\\dave", u"corp\\DAVE"), 1);
    EXPECT_EQ(p.SameAccountW(u"j\u00FCrgen", u"J\u00DCRGEN"), 1);
    EXPECT_EQ(p.SameAccountW(u"grace", u"gracie"), 0);
    EXPECT_EQ(p.SameAccountW(u"CORP\\dave", u"dave"), 0);
    EXPECT_EQ(nt_same_account("grace", "GRACE"), 1);
    EXPECT_EQ(nt_same_account(".\\grace", "grace"), 0);
}

TEST_F(WindowsOperations, LogonCallsGoThrough)
{
    char *account = nullptr;
    const int status = nt_logon_user("someone", "secret", &account);
    EXPECT_TRUE(status == 0 || status == NT_LOGON_FAILURE) << status;
    ASSERT_NE(account, nullptr);
    EXPECT_STREQ(account, "someone");
    nt_free(account);
}

// A token's user by its bare name when it is this computer's account: the process's own
// token here (wine's logon tokens name no one).
TEST_F(WindowsOperations, AccountOfATokenIsItsUser)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    wchar_t user[NT_ACCOUNT_UNITS];
    DWORD user_units = NT_ACCOUNT_UNITS;
    ASSERT_TRUE(GetUserNameW(user, &user_units));
    char16_t account[NT_ACCOUNT_UNITS];
    nt_logon_refusal refusal{};
    const nt_platform &p = *nt_system_platform();
    ASSERT_EQ(p.AccountOfLogonW(token, u"x", u".", account, NT_ACCOUNT_UNITS, &refusal), 1);
    EXPECT_EQ(utf8_of(account), utf8_of(reinterpret_cast<const char16_t *>(user)));
    EXPECT_EQ(p.AccountOfLogonW(token, u"x", u".", account, 2, &refusal), 0);
    CloseHandle(token);
    EXPECT_EQ(p.AccountOfLogonW(nullptr, u"x", u".", account, NT_ACCOUNT_UNITS, &refusal), 0);
    EXPECT_EQ(refusal.code, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
}

}  // namespace
