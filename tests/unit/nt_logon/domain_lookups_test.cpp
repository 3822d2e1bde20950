// The computer's domain and the domain controller lookups with their caches, against the
// recording fake.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "nt_domain.h"
#include "test_support.h"

namespace {

using calls = std::vector<std::string>;

std::string dc_name(const std::string &domain)
{
    return take_text(nt_dc_name(wide_of(domain).c_str()));
}

// The two caches that keep their first answer for the process.
struct once_cache_case {
    const char *what;
    char16_t *(*lookup)();
    std::vector<fake_answer> fake_platform::*answers;
    const char *platform_call;
};

const once_cache_case once_caches[] = {
    {"workstation domain", nt_workstation_domain, &fake_platform::workstation,
     "NetWkstaGetInfo(-, 100)"},
    {"any domain controller", nt_any_dc_name, &fake_platform::any_dc, "NetGetAnyDCName(-, -)"},
};

// A failure is not kept, but asked again only once the retry interval (5 s) has passed
// since it: until then the lookup answers none without asking.
TEST(DomainLookups, FirstAnswerIsKeptAndFailuresAreRetriedLater)
{
    for (const once_cache_case &c : once_caches) {
        SCOPED_TRACE(c.what);
        test_clock clock;
        fake_platform fake;
        fake.*c.answers = {{2453, ""}, {1237, ""}, {0, "FIRST"}, {0, "SECOND"}};
        EXPECT_EQ(take_text(c.lookup()), "-");
        clock.advance(std::chrono::milliseconds(4999));
        EXPECT_EQ(take_text(c.lookup()), "-");
        EXPECT_EQ(fake.calls(), calls(1, c.platform_call));
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(take_text(c.lookup()), "-");
        EXPECT_EQ(fake.calls(), calls(2, c.platform_call));
        clock.advance(std::chrono::seconds(5));
        EXPECT_EQ(take_text(c.lookup()), "FIRST");
        clock.advance(std::chrono::seconds(60));
        EXPECT_EQ(take_text(c.lookup()), "FIRST");
        EXPECT_EQ(take_text(c.lookup()), "FIRST");
        EXPECT_EQ(fake.calls(), calls(3, c.platform_call));
        EXPECT_EQ(fake.outstanding(), std::multiset<std::string>{"FIRST"});
    }
}

// The interval runs from the failure, per cache: one cache's failure does not hold back
// the other, and forgetting the state forgets the failure.
TEST(DomainLookups, RetryIntervalIsPerCacheAndForgotten)
{
    test_clock clock;
    fake_platform fake;
    fake.workstation = {{1237, ""}, {0, "CORP"}};
    fake.any_dc = {{0, "\\\\pdc"}};
    EXPECT_EQ(take_text(nt_workstation_domain()), "-");
    EXPECT_EQ(take_text(nt_any_dc_name()), "\\\\pdc");
    nt_forget_state();
    EXPECT_EQ(take_text(nt_workstation_domain()), "CORP");
}

// A platform that answers no domain in an otherwise good block (the Linux operations on a
// host without one) gives none, and that answer is kept.
TEST(DomainLookups, EmptyLangroupIsNoDomainAndKept)
{
    test_clock clock;
    fake_platform fake;
    fake.workstation = {{0, ""}, {0, "CORP"}};
    EXPECT_EQ(take_text(nt_workstation_domain()), "-");
    clock.advance(std::chrono::seconds(60));
    EXPECT_EQ(take_text(nt_workstation_domain()), "-");
    EXPECT_EQ(fake.calls().size(), 1u);
}

TEST(DomainLookups, CallersGetCopiesOfTheirOwn)
{
    fake_platform fake;
    char16_t *first = nt_workstation_domain();
    char16_t *second = nt_workstation_domain();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    nt_free(first);
    EXPECT_EQ(take_text(second), "CORP");
}

// Two threads may ask the platform at once: the answer stored first stays and the other
// is released; the lookup holds no lock while the platform answers (else the inner thread
// would wait for ever).
TEST(DomainLookups, AnswerStoredMeanwhileWins)
{
    for (const once_cache_case &c : once_caches) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.*c.answers = {{0, "OUTER"}, {0, "INNER"}};
        std::string inner;
        fake.during_next_call([&] { std::thread([&] { inner = take_text(c.lookup()); }).join(); });
        EXPECT_EQ(take_text(c.lookup()), "INNER");
        EXPECT_EQ(inner, "INNER");
        EXPECT_EQ(fake.released(), calls{"OUTER"});
        EXPECT_EQ(fake.outstanding(), std::multiset<std::string>{"INNER"});
    }
}

TEST(DomainLookups, DomainControllerCacheHoldsOneDomain)
{
    struct dc_case {
        const char *what;
        std::vector<std::string> asked;
        std::vector<std::string> answered;
        calls platform_calls;
        calls released;
    };
    const dc_case cases[] = {
        {"A, A, B, A: the first name for A is released when B is asked",
         {"A", "A", "B", "A"},
         {"\\\\dc-a1", "\\\\dc-a1", "\\\\dc-b", "\\\\dc-a2"},
         {"NetGetDCName(-, A)", "NetGetDCName(-, B)", "NetGetDCName(-, A)"},
         {"\\\\dc-a1", "\\\\dc-b"}},
        {"other letter case is another domain",
         {"corp", "CORP", "corp"},
         {"\\\\dc-lower", "\\\\dc-upper", "\\\\dc-lower"},
         {"NetGetDCName(-, corp)", "NetGetDCName(-, CORP)", "NetGetDCName(-, corp)"},
         {"\\\\dc-lower", "\\\\dc-upper"}},
        {"a failed lookup empties the cache",
         {"A", "NONE", "A"},
         {"\\\\dc-a1", "-", "\\\\dc-a2"},
         {"NetGetDCName(-, A)", "NetGetDCName(-, NONE)", "NetGetDCName(-, A)"},
         {"\\\\dc-a1"}},
        {"the empty domain is asked as it is and cached",
         {"", ""},
         {"\\\\dc-empty", "\\\\dc-empty"},
         {"NetGetDCName(-, )"},
         {}},
    };
    for (const dc_case &c : cases) {
        SCOPED_TRACE(c.what);
        fake_platform fake;
        fake.dc_names = {{"A", {{0, "\\\\dc-a1"}, {0, "\\\\dc-a2"}}},
                         {"B", {{0, "\\\\dc-b"}}},
                         {"corp", {{0, "\\\\dc-lower"}}},
                         {"CORP", {{0, "\\\\dc-upper"}}},
                         {"", {{0, "\\\\dc-empty"}}}};
        std::vector<std::string> answered;
        for (const std::string &domain : c.asked) {
            answered.push_back(dc_name(domain));
        }
        EXPECT_EQ(answered, c.answered);
        EXPECT_EQ(fake.calls(), c.platform_calls);
        EXPECT_EQ(fake.released(), c.released);
    }
}

TEST(DomainLookups, DomainControllerStoredMeanwhileIsReplaced)
{
    fake_platform fake;
    fake.dc_names = {{"A", {{0, "\\\\outer"}, {0, "\\\\inner"}}}};
    std::string inner;
    fake.during_next_call([&] { std::thread([&] { inner = dc_name("A"); }).join(); });
    EXPECT_EQ(dc_name("A"), "\\\\outer");
    EXPECT_EQ(inner, "\\\\inner");
    EXPECT_EQ(fake.released(), calls{"\\\\inner"});
    EXPECT_EQ(dc_name("A"), "\\\\outer");
    EXPECT_EQ(fake.calls().size(), 2u);
}

// A domain too long for the cache is answered but not kept: a cut copy would match the
// shorter domain it was cut to.
TEST(DomainLookups, OverlongDomainIsAnsweredButNotCached)
{
    fake_platform fake;
    const std::string cut(255, 'd');
    const std::string overlong = cut + "-and-more";
    fake.dc_names = {{overlong, {{0, "\\\\dc-long"}}}, {cut, {{0, "\\\\dc-cut"}}}};
    EXPECT_EQ(dc_name(overlong), "\\\\dc-long");
    EXPECT_EQ(dc_name(cut), "\\\\dc-cut");
    EXPECT_EQ(dc_name(cut), "\\\\dc-cut");
    EXPECT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.released(), calls{"\\\\dc-long"});
}

TEST(DomainLookups, NoDomainIsNoLookup)
{
    fake_platform fake;
    EXPECT_EQ(nt_dc_name(nullptr), nullptr);
    EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
