// The lmuser cookie's own byte rule: a name gets a cookie only when every byte of it can
// stand unquoted in the header; otherwise no cookie and no note at all. The hook's name
// check refuses most such names first, so the rule is held here on its own.
// The standard headers come before the server's: 2.2's httpd.h poisons strtoul, which
// <string> names.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "apr_tables.h"
#include "pool_test.hpp"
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

class UserCookie : public PoolTest, public ::testing::WithParamInterface<cookie_case> {};

TEST_P(UserCookie, OnlyNamesACookieCanCarryUnquoted)
{
    const cookie_case &c = GetParam();
    request_rec r{};
    r.pool = pool_;
    r.headers_out = apr_table_make(pool_, 2);
    r.notes = apr_table_make(pool_, 2);
    r.user = const_cast<char *>(c.user.c_str());
    movari::set_user_cookie(&r);

    const char *cookie = apr_table_get(r.headers_out, "Set-Cookie");
    const char *note = apr_table_get(r.notes, "cookie");
    if (!c.name) {
        EXPECT_EQ(cookie, nullptr);
        EXPECT_EQ(note, nullptr);
        return;
    }
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(std::string(cookie), "lmuser=" + *c.name + "; path=/");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(std::string(note), *c.name);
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
