// The authorization header's text: the scheme word, and the name and secret that the Basic
// and MLSO readers take from what follows it.
#include "credential_text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pool_test.hpp"

namespace {

using CredentialText = PoolTest;

// The value is the whole header text; the other two fields are the parts expected from it.
struct split_case {
    const char *value;
    const char *scheme;
    const char *credentials;
};

// GoogleTest finds this function by the type of its argument and uses it to name the parameter in
// reports, in place of a dump of the struct's bytes.
void PrintTo(const split_case &c, std::ostream *os)
{
    *os << '"' << c.value << '"';
}

class SplitAuthorization : public ::testing::TestWithParam<split_case> {};

TEST_P(SplitAuthorization, SchemeRunsToTheFirstSpaceAndTheRestSkipsBlanks)
{
    const split_case &c = GetParam();
    const movari::authorization_value parts = movari::split_authorization(c.value);
    EXPECT_EQ(parts.scheme, c.scheme);
    EXPECT_STREQ(parts.credentials, c.credentials);
}

// Only a space ends the scheme: a tab right after "Basic" stays part of it, while tabs behind the
// first space are skipped as blanks. A leading space ends the scheme before it has begun, so "
// Basic x" yields an empty scheme and "Basic x" as credentials.
INSTANTIATE_TEST_SUITE_P(Values, SplitAuthorization,
                         ::testing::Values(split_case{"Basic YWxpY2U=", "Basic", "YWxpY2U="},
                                           split_case{"Basic  \t \tYWxpY2U=", "Basic", "YWxpY2U="},
                                           split_case{"Basic", "Basic", ""},
                                           split_case{"Basic   ", "Basic", ""},
                                           split_case{"Basic\tYWxpY2U=", "Basic\tYWxpY2U=", ""},
                                           split_case{" Basic x", "", "Basic x"},
                                           split_case{"", "", ""}));

// In rows where read is false, user and password are null and are not compared.
struct basic_case {
    const char *encoded;
    bool read;
    const char *user;
    const char *password;
};

void PrintTo(const basic_case &c, std::ostream *os)
{
    *os << '"' << c.encoded << '"';
}

// The pool fixture already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class BasicText : public CredentialText, public ::testing::WithParamInterface<basic_case> {};

TEST_P(BasicText, NameToTheFirstColonPasswordAllTheRest)
{
    const basic_case &c = GetParam();
    movari::credential_text out{};
    // A wrong result ends the test here, before the strings of a failed read are looked at.
    ASSERT_EQ(movari::read_basic_text(pool_, c.encoded, out), c.read);
    if (c.read) {
        EXPECT_STREQ(out.user, c.user);
        EXPECT_STREQ(out.secret, c.password);
    }
}

// The text is decoded first and split afterwards, so alice:pa:ss: gives the password "pa:ss:". The
// rows that must fail each decode to text with a zero byte. Results are C strings, and admin\0x
// would otherwise pass as "admin".
INSTANTIATE_TEST_SUITE_P(
    Values, BasicText,
    ::testing::Values(basic_case{"YWxcN1T6w3LerkR7", true, "alice", "secret"},  // alice:secret
                      basic_case{"YWxpY2U6cGE6c3M6", true, "alice", "pa:ss:"},  // alice:pa:ss:
                      basic_case{"YWxpY2U=", true, "alice", ""},                // alice
                      basic_case{"YWxpY2U6", true, "alice", ""},                // alice:
                      basic_case{"OnNlY3JldA==", true, "", "secret"},           // :secret
                      basic_case{"Ojo=", true, "", ":"},                        // ::
                      basic_case{"!!!!", true, "", ""},  // decodes to nothing
                      basic_case{"", true, "", ""},
                      // Decoded up to the first byte outside Base64.
                      basic_case{"YWxcN1T6w3LerkR7 trailing", true, "alice", "secret"},
                      // Control bytes are read: the hook refuses such names.
                      basic_case{"Z3UNCmVzdDp4", true, "gu\r\nest", "x"},
                      basic_case{"YWRtaW4AeDpwdw==", false, nullptr, nullptr},  // admin\0x:pw
                      basic_case{"Ym9iOnB3AA==", false, nullptr, nullptr},      // bob:pw\0
                      basic_case{"AA==", false, nullptr, nullptr}));            // \0

// The digest is expected exactly as it stands in the text, in the same letter case.
struct mlso_case {
    const char *text;
    bool read;
    const char *user;
    const char *digest;
};

void PrintTo(const mlso_case &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

class MlsoText : public CredentialText, public ::testing::WithParamInterface<mlso_case> {};

// The order is the reverse of the Basic reader's: the raw text is split at its first colon, and
// then only the name is decoded. That is why YTpi can yield the name "a:b", whose colon appears
// only after decoding.
TEST_P(MlsoText, EncodedNameBeforeTheColonDigestAsItStands)
{
    const mlso_case &c = GetParam();
    movari::credential_text out{};
    ASSERT_EQ(movari::read_mlso_text(pool_, c.text, out), c.read);
    if (c.read) {
        EXPECT_STREQ(out.user, c.user);
        EXPECT_STREQ(out.secret, c.digest);
    }
}

// The reader does not judge the digest: "a:b" and "0000" come back as they are, though neither has
// the form of an MD5 digest. A zero byte in the decoded name is refused, as in the Basic reader.
INSTANTIATE_TEST_SUITE_P(
    Values, MlsoText,
    ::testing::Values(
        mlso_case{"Y2Fyb2w=:0123456789abcdef0123456789ABCDEF", true, "carol",
                  "0123456789abcdef0123456789ABCDEF"},
        mlso_case{"Y2Fyb2w=", true, "carol", ""},  // no colon: an empty digest
        mlso_case{"Y2Fyb2w=:", true, "carol", ""},
        mlso_case{"Y2Fyb2w=:eA==", true, "carol", "eA=="},  // the digest is not decoded
        mlso_case{"Y2Fyb2w=:a:b", true, "carol", "a:b"},    // only the first colon counts
        mlso_case{"YTpi:x", true, "a:b", "x"},              // a colon inside the name
        mlso_case{":0000", true, "", "0000"}, mlso_case{"!!!!:0000", true, "", "0000"},
        mlso_case{"Y2Fyb2wAeA==:0000", false, nullptr, nullptr}));  // carol\0x

}  // namespace
