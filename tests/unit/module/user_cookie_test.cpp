// The lmuser cookie's own byte rule: a name gets a cookie only when every byte of it can
// stand unquoted in the header; otherwise no cookie at all. The hook's name check refuses
// most such names first, so the rule is held here on its own.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "user_cookie.hpp"

namespace {

struct cookie_case {
    std::string user;
    std::optional<std::string> name;  // what the cookie carries; none: no cookie
};

void PrintTo(const cookie_case &c, std::ostream *os)
{
    *os << '"' << c.user.substr(0, 40) << '"';
}

class UserCookie : public ::testing::TestWithParam<cookie_case> {};

TEST_P(UserCookie, OnlyNamesACookieCanCarryUnquoted)
{
    const cookie_case &c = GetParam();
    const std::optional<std::string_view> name = movari::user_cookie_name(c.user);
    if (!c.name) {
        EXPECT_EQ(name, std::nullopt);
        return;
    }
    ASSERT_NE(name, std::nullopt);
    EXPECT_EQ(std::string(*name), *c.name);
}

const std::string printable = "CORP.example/jos\xC3\xA9~!#$%&'()*+-.:<=>?@[]^_`{|}";

INSTANTIATE_TEST_SUITE_P(
    Names, UserCookie,
    ::testing::Values(cookie_case{"guest", "guest"}, cookie_case{printable, printable},
                      cookie_case{std::string(1100, 'a'), std::string(1023, 'a')},
                      // A byte that cannot stand unquoted past the cut does not count.
                      cookie_case{std::string(1023, 'a') + ";", std::string(1023, 'a')},
                      cookie_case{"a b", std::nullopt}, cookie_case{"a;b", std::nullopt},
                      cookie_case{"a,b", std::nullopt}, cookie_case{"a\"b", std::nullopt},
                      cookie_case{"CORP\\alice", std::nullopt}, cookie_case{"a\tb", std::nullopt},
                      cookie_case{"a\rb", std::nullopt}, cookie_case{"a\x1f", std::nullopt},
                      cookie_case{"a\x7f", std::nullopt}));

}  // namespace
