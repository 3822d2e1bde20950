// The sign-on token search: which offsets it tries, in which order, and which digests it
// accepts. "Now" and the remembered offset are plain arguments here, so no clock is read.
#include "token_search.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "apr_md5.h"

namespace {

// Expected offsets are relative to this fixed second, so results do not depend on when the tests
// run.
constexpr long long now = 1700000000;
constexpr const char *secret = "s3cret";
// It has the form of a digest, 32 hex digits, so the search does not turn it away early but goes
// through the whole window.
constexpr const char *never_made = "0123456789abcdef0123456789abcdef";

// The token as the sign-on server makes it, composed here independently of the search.
std::string token(const std::string &key, long long at)
{
    // The time enters as the decimal text of its low 32 bits, between the key and the suffix. A
    // time of -1 becomes "4294967295", and 2^32 + 100 becomes "100".
    const std::string input =
        key + std::to_string(static_cast<std::uint32_t>(at & 0xffffffffLL)) + MOVARI_MLSO_SUFFIX;
    unsigned char raw[APR_MD5_DIGESTSIZE];
    apr_md5(raw, input.data(), input.size());
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : raw) {
        // The high half of each byte comes first, giving 32 lower-case digits for the 16 bytes.
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// Only a to z change; digits stay as they are, and the locale plays no part.
std::string upper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The offsets in tried stand in the order the search reported them, so tests can check the path as
// well as the result.
struct outcome {
    bool accepted;
    int matched;
    std::vector<long long> tried;
};

// The context is the address of the tried vector that run passes along with this callback.
void record(void *context, long long offset)
{
    static_cast<std::vector<long long> *>(context)->push_back(offset);
}

outcome run(const char *key, const std::string &digest, int start, int tolerance,
            long long at = now)
{
    // INT_MIN marks matched as not written. No window can contain that offset, since the lowest
    // bound is -INT_MAX.
    outcome o{false, INT_MIN, {}};
    o.accepted = movari::mlso_token_search(key, digest.c_str(), at, start, tolerance, &o.matched,
                                           record, &o.tried) != 0;
    return o;
}

// The names become part of the test names, so they must be unique within a suite and use only
// letters, digits and underscores.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &test)
{
    return test.param.name;
}

struct order_case {
    const char *name;
    int start;
    int tolerance;
    std::vector<long long> order;
};

void PrintTo(const order_case &c, std::ostream *os)
{
    *os << c.name;
}

class SearchOrder : public ::testing::TestWithParam<order_case> {};

TEST_P(SearchOrder, TriesTheWindowByDistanceFromTheStartLaterTimeFirst)
{
    const order_case &c = GetParam();
    // A digest that matches nowhere makes the search report every offset it would ever try, which
    // shows the full order.
    const outcome o = run(secret, never_made, c.start, c.tolerance);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.matched, INT_MIN);  // untouched on a refusal
    EXPECT_EQ(o.tried, c.order);
}

// From 3 with tolerance 5, the search tries 3, then 4 and 2, then 5 and 1; 6 is outside, so only
// the earlier side goes on, from 0 down to -5. A start outside the window is moved to the nearest
// bound: 3 with tolerance 1 begins at 1. A negative tolerance leaves no offset at all.
INSTANTIATE_TEST_SUITE_P(
    Windows, SearchOrder,
    ::testing::Values(order_case{"from_zero", 0, 5, {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5}},
                      order_case{"from_plus_three", 3, 5, {3, 4, 2, 5, 1, 0, -1, -2, -3, -4, -5}},
                      order_case{"from_minus_three", -3, 5, {-3, -2, -4, -1, -5, 0, 1, 2, 3, 4, 5}},
                      order_case{"tolerance_zero", 0, 0, {0}},
                      order_case{"start_outside_a_zero_window", 3, 0, {0}},
                      order_case{"start_above_the_window", 3, 1, {1, 0, -1}},
                      order_case{"start_below_the_window", -7, 2, {-2, -1, 0, 1, 2}},
                      order_case{"start_at_the_far_end_of_int", INT_MIN, 0, {0}},
                      order_case{"negative_tolerance", 0, -1, {}},
                      order_case{"most_negative_tolerance", 5, INT_MIN, {}}),
    case_name<order_case>);

// A made_at of 5 means the token carries a time five seconds after now.
struct match_case {
    const char *name;
    int start;
    int tolerance;
    long long made_at;  // the sign-on server's clock minus ours
    bool accepted;
};

void PrintTo(const match_case &c, std::ostream *os)
{
    *os << c.name;
}

class SearchMatch : public ::testing::TestWithParam<match_case> {};

TEST_P(SearchMatch, AcceptsExactlyTheOffsetsInTheWindow)
{
    const match_case &c = GetParam();
    const outcome o = run(secret, token(secret, now + c.made_at), c.start, c.tolerance);
    EXPECT_EQ(o.accepted, c.accepted);
    if (c.accepted) {
        EXPECT_EQ(o.matched, c.made_at);
        EXPECT_EQ(o.tried.back(), c.made_at);  // the search stops at the match
    }
}

// The window is centred on zero and not on the start. With start 3 and tolerance 0, a token made
// at +3 is refused although the start names exactly its offset.
INSTANTIATE_TEST_SUITE_P(
    Tolerance, SearchMatch,
    ::testing::Values(
        match_case{"same_clock", 0, 5, 0, true}, match_case{"five_ahead", 0, 5, 5, true},
        match_case{"five_behind", 0, 5, -5, true}, match_case{"six_ahead", 0, 5, 6, false},
        match_case{"six_behind", 0, 5, -6, false}, match_case{"zero_tolerance", 0, 0, 0, true},
        match_case{"zero_tolerance_one_off", 0, 0, 1, false},
        match_case{"negative_tolerance", 0, -1, 0, false},
        // A start remembered under a wider window moves no bound of this one.
        match_case{"remembered_outside", 3, 0, 0, true},
        match_case{"remembered_outside_one_off", 3, 0, 3, false},
        match_case{"remembered_far_side", -4, 2, 2, true}),
    case_name<match_case>);

// Starting from 0, the token at +3 takes six candidates: 0, 1, -1, 2, -2, 3. Passing the match on
// as the next start cuts this to one while the clocks keep the same difference.
TEST(SearchMatch, NextSearchAfterAMatchAtPlusThreeStartsThere)
{
    const outcome first = run(secret, token(secret, now + 3), 0, 5);
    ASSERT_TRUE(first.accepted);
    ASSERT_EQ(first.matched, 3);
    const outcome next = run(secret, never_made, first.matched, 5);
    EXPECT_EQ(next.tried, (std::vector<long long>{3, 4, 2, 5, 1, 0, -1, -2, -3, -4, -5}));
    // A steady difference is found by the first candidate.
    EXPECT_EQ(run(secret, token(secret, now + 3), first.matched, 5).tried,
              (std::vector<long long>{3}));
}

TEST(SearchMatch, DigestLetterCaseDoesNotMatter)
{
    const std::string lower = token(secret, now - 2);
    std::string mixed = lower;
    // Every second character is raised, so the mixed digest can hold letters of both cases, unlike
    // the other two.
    for (std::size_t i = 0; i < mixed.size(); i += 2) {
        mixed[i] = upper(mixed.substr(i, 1))[0];
    }
    for (const std::string &digest : {lower, upper(lower), mixed}) {
        const outcome o = run(secret, digest, 0, 5);
        EXPECT_TRUE(o.accepted) << digest;
        EXPECT_EQ(o.matched, -2);
    }
}

TEST(SearchMatch, MalformedDigestsAreRefusedBeforeAnyDigestIsComputed)
{
    const std::string good = token(secret, now);
    ASSERT_TRUE(run(secret, good, 0, 5).accepted);
    // The entries break either the length or the alphabet. Some sit just past an accepted range:
    // 'g' follows 'f', and ':' follows '9' in ASCII. The byte 0xff is negative where char is
    // signed, which matters if it is used as a table index.
    const std::vector<std::string> malformed = {
        good.substr(0, 31),
        good + "0",
        good + good,
        "",
        good.substr(0, 31) + "g",
        "z" + good.substr(1),
        " " + good.substr(1),
        good.substr(0, 31) + "\xff",
        std::string(32, ':'),
        std::string(100000, 'a'),
    };
    for (const std::string &digest : malformed) {
        EXPECT_EQ(movari::mlso_digest_well_formed(digest.c_str()), 0) << digest.size();
        const outcome o = run(secret, digest, 0, 5);
        EXPECT_FALSE(o.accepted);
        // An empty list shows that the form is checked before the first candidate; a check made
        // afterwards would leave offsets here.
        EXPECT_TRUE(o.tried.empty()) << digest.size();
    }
    EXPECT_EQ(movari::mlso_digest_well_formed(nullptr), 0);
    EXPECT_FALSE(movari::mlso_token_search(secret, nullptr, now, 0, 5, nullptr, nullptr, nullptr));
}

TEST(SearchMatch, NoSecretTriesNothing)
{
    // The digest passed in is well formed, so it is the null secret that stops the search before
    // its first candidate.
    const outcome o = run(nullptr, token("", now), 0, 5);
    EXPECT_FALSE(o.accepted);
    EXPECT_TRUE(o.tried.empty());
}

TEST(SearchMatch, OnlyTheSecretThatMadeTheTokenMatches)
{
    // The key differs from the right one in its last letter only. All 2 * 5 + 1 = 11 offsets are
    // tried before the refusal.
    const outcome o = run("s3cres", token(secret, now), 0, 5);
    EXPECT_FALSE(o.accepted);
    EXPECT_EQ(o.tried.size(), 11u);  // every offset of the window once
}

TEST(SearchMatch, SecretsOfAnyBytesAndLength)
{
    std::string high;
    // Counting starts at 1 because the key is passed as a C string, which a zero byte would end.
    for (int c = 1; c < 256; ++c) {
        high += static_cast<char>(c);
    }
    // The key of 100,000 bytes would give another digest if the search cut long secrets to a fixed
    // size.
    for (const std::string &key :
         {std::string(), std::string("a b\t\"c\""), high, std::string(100000, 'k')}) {
        const outcome o = run(key.c_str(), token(key, now + 1), 0, 5);
        EXPECT_TRUE(o.accepted) << key.size();
        EXPECT_EQ(o.matched, 1);
    }
}

TEST(SearchMatch, CandidateTimesWrapAtThirtyTwoBits)
{
    // One second after this time the 32-bit value is 0 again, yet the match is reported as offset
    // 1, not as the wrapped difference. The next two checks go the other way, from 0 back to
    // 4294967295, and show that bits above the 32nd do not count.
    const long long last = 0xffffffffLL;
    EXPECT_EQ(run(secret, token(secret, 0), 0, 5, last).matched, 1);  // "0" follows 4294967295
    EXPECT_EQ(run(secret, token(secret, last), 0, 5, 0).matched, -1);
    EXPECT_EQ(run(secret, token(secret, 100), 0, 5, (1LL << 32) + 100).matched, 0);
}

TEST(SearchMatch, LargestToleranceAndStartsOverflowNothing)
{
    // Under UBSan a signed overflow anywhere in the offset arithmetic stops the test.
    const outcome top = run(secret, token(secret, now + INT_MAX - 2), INT_MAX - 1, INT_MAX);
    EXPECT_TRUE(top.accepted);
    EXPECT_EQ(top.tried, (std::vector<long long>{INT_MAX - 1, INT_MAX, INT_MAX - 2}));

    // The start is moved up by one to the lower bound, -INT_MAX, and matches there at once. The
    // token's time is below zero and wraps to 3847483649.
    const outcome bottom = run(secret, token(secret, now - INT_MAX), INT_MIN, INT_MAX);
    EXPECT_TRUE(bottom.accepted);
    EXPECT_EQ(bottom.tried, (std::vector<long long>{-INT_MAX}));  // INT_MIN lies outside

    // Start and upper bound are the same here, and the match comes before any step beyond INT_MAX
    // could be needed.
    const outcome far = run(secret, token(secret, now + INT_MAX), INT_MAX, INT_MAX);
    EXPECT_EQ(far.tried, (std::vector<long long>{INT_MAX}));
    EXPECT_EQ(far.matched, INT_MAX);
}

}  // namespace
