// The search of this computer's accounts by full name, against the recording fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_platform.h"
#include "nt_user_info.h"
#include "test_support.h"

namespace {

using calls = std::vector<std::string>;

// The account name of the record the search answers, "-" for none.
std::string search(const char *text)
{
    // The handle owns the record until this function returns, so the name is copied into the
    // result string before the record goes.
    owned<nt_user> found = own(nt_find_user_by_full_name(text));
    return found ? std::string(found->name) : "-";
}

// Status 0 makes this the last page, where 234 in the cases below means that more follow. The
// guest entry has no full name at all, and two accounts share one, so the order of the entries
// decides which is found.
const fake_page last_page_with_john{
    0, {{"guest", std::nullopt}, {"jsmith", "John Smith"}, {"jsmith2", "John Smith"}}};

TEST(UserSearch, FindsTheFirstAccountWithThatFullName)
{
    struct search_case {
        const char *what;
        std::vector<fake_page> pages;
        const char *text;
        std::string found;
        // The complete sequence of calls, in order. The last argument of NetUserEnum is the resume
        // handle as it stood at the call: over three pages it reads 0, 1 and 2. NetUserGetInfo
        // follows only once an entry has matched.
        calls platform_calls;
    };
    const search_case cases[] = {
        {"letter case of A to Z is ignored; the first of two wins",
         {last_page_with_john},
         "john smith",
         "jsmith",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserGetInfo(-, jsmith, 3)"}},
        {"pages are read on with the same resume handle until a match",
         {{234, {{"a", "Ann"}}}, {234, {{"b", "Bob"}}}, last_page_with_john},
         "JOHN SMITH",
         "jsmith",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserEnum(-, 10, 0, 2048, 1)",
          "NetUserEnum(-, 10, 0, 2048, 2)", "NetUserGetInfo(-, jsmith, 3)"}},
        {"an account name is not a full name",
         {last_page_with_john},
         "jsmith",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)"}},
        {"no match after the last page",
         {{234, {{"a", "Ann"}}}, {0, {{"b", "Bob"}}}},
         "Carl",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserEnum(-, 10, 0, 2048, 1)"}},
        {"an enumeration that fails on a later page answers none",
         {{234, {{"a", "Ann"}}}, {5, {}}},
         "Carl",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserEnum(-, 10, 0, 2048, 1)"}},
        {"the matching account's lookup fails: none, and no later entry is tried",
         {{0, {{"gone", "Twin"}, {"here", "Twin"}}}},
         "twin",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserGetInfo(-, gone, 3)", "NetGetAnyDCName(-, -)"}},
        {"an empty full name does not match a text",
         {{0, {{"nofull", ""}, {"nothing", std::nullopt}}}},
         "x",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)"}},
        {"only A to Z fold: other bytes must be equal",
         {{0, {{"eric", "\xC3\x89ric"}, {"eric2", "ERIC"}}}},
         "\xC3\xA9ric",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)"}},
        {"a full name longer than 20 bytes matches nothing, not even by its first 20",
         {{0, {{"long", "Maximilian Oberhuber-Schwarzenegger"}}}},
         "Maximilian Oberhuber",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)"}},
        {"a full name that goes on past the text, or stops short of it, is not a match",
         {{0, {{"jsmith2", "John Smithers"}, {"here", "John"}, {"jsmith", "JOHN smith"}}}},
         "John Smith",
         "jsmith",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserGetInfo(-, jsmith, 3)"}},
        {"a full name beyond ASCII matches as it converts",
         {{0, {{"jsmith", "J\xC3\xB6rg"}, {"here", "J\xC3\xB6rg M"}}}},
         "j\xC3\xB6rg m",
         "here",
         {"NetUserEnum(-, 10, 0, 2048, 0)", "NetUserGetInfo(-, here, 3)"}},
        {"a page that reads nothing and does not move on ends the search",
         {{234, {}}},
         "Carl",
         "-",
         {"NetUserEnum(-, 10, 0, 2048, 0)"}},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fake for each case, so that the recorded calls and the resume handle start afresh.
        fake_platform fake;
        fake.pages = c.pages;
        // Only these three accounts can be looked up. The entry "gone" is listed by its page but
        // not added here, so its lookup fails, and the search gives up although "here" bears the
        // same full name.
        fake.add_user("-", "jsmith");
        fake.add_user("-", "jsmith2");
        fake.add_user("-", "here");
        EXPECT_EQ(search(c.text), c.found);
        // Comparing the whole list also catches a page read after the match, or a second lookup,
        // which the returned name alone would not show.
        EXPECT_EQ(fake.calls(), c.platform_calls);
        // every page released, also those without entries
        EXPECT_TRUE(fake.outstanding().empty());
    }
}

TEST(UserSearch, TextsThatCannotMatchAreNotSearched)
{
    fake_platform fake;
    fake.pages = {last_page_with_john};
    // An empty text, one of 21 bytes where a full name may have 20, and null. The cast gives the
    // three list elements one type, without which the loop's list could not be deduced.
    for (const char *text : {"", "twenty-one characters", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(search(text), "-");
    }
    // One fake serves all three texts, so a call made for any of them would show here.
    EXPECT_TRUE(fake.calls().empty());
}

// An account name with no exact spelling in the code page is not looked up under a
// respelled name ("?ukasz" could be someone else).
TEST(UserSearch, AccountNameMustComeOutExactly)
{
    fake_platform fake;
    fake.narrow = fake_platform::charset::single_byte;
    fake.pages = {{0, {{"\xC5\x81ukasz", "Lukasz K"}}}};
    // This account exists under the respelled name, so a lookup with the question mark would
    // succeed and the search would answer "?ukasz" instead of none.
    fake.add_user("-", "?ukasz");
    EXPECT_EQ(search("lukasz k"), "-");
    // The full name did match, yet the enumeration is the only call: the entry is dropped before
    // any lookup.
    EXPECT_EQ(fake.calls(), calls{"NetUserEnum(-, 10, 0, 2048, 0)"});
}

}  // namespace
