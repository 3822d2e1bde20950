// The group file's pre-check: which stretch of a user name it looks for, and which lines it
// passes over. It may pass over a line only when the server's word reader would not find
// the user there (tests/httpd/test_group_file.py holds the reader itself).
#include "group_line_probe.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct probe_case {
    const char *user;
    const char *probe;  // the stretch looked for; empty: every line is read
};

void PrintTo(const probe_case &c, std::ostream *os)
{
    *os << '"' << c.user << '"';
}

class ProbeFor : public ::testing::TestWithParam<probe_case> {};

TEST_P(ProbeFor, LongestStretchWithoutBackslashesAndQuotes)
{
    const probe_case &c = GetParam();
    const movari::name_probe probe = movari::probe_for(c.user);
    EXPECT_EQ(std::string(probe.text, probe.length), c.probe);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ProbeFor,
    ::testing::Values(probe_case{"alice", "alice"}, probe_case{"DOM\\alice", "alice"},
                      probe_case{"CORP\\al", "CORP"},  // the first of the longest
                      probe_case{"a\"b\"cd", "cd"}, probe_case{"it's", "it"},
                      probe_case{"\\\"'", ""}, probe_case{"", ""}));

struct line_case {
    const char *user;
    const char *line;
    bool may_list;
};

void PrintTo(const line_case &c, std::ostream *os)
{
    *os << '"' << c.user << "\" in \"" << c.line << '"';
}

class MayList : public ::testing::TestWithParam<line_case> {};

TEST_P(MayList, PassesOverOnlyLinesWithoutTheProbe)
{
    const line_case &c = GetParam();
    EXPECT_EQ(movari::may_list(c.line, movari::probe_for(c.user)), c.may_list);
}

INSTANTIATE_TEST_SUITE_P(
    Values, MayList,
    ::testing::Values(
        line_case{"alice", "admins: alice,bob", true}, line_case{"bob", "admins: alice", false},
        line_case{"alice", "alice", true},  // the group part is searched too: harmless
        line_case{"DOM\\alice", "admins: DOM\\\\alice", true},
        line_case{"DOM\\alice", "admins: 'DOM\\alice'", true},
        line_case{"a\"b", "admins: \"a\\\"b\"", true},  // the reader drops the backslash
        line_case{"it's", "admins: 'it\\'s'", true}, line_case{"alice", "admins: alic", false},
        // The user's name starts inside a partial match that failed ("al" and "alice").
        line_case{"alice", "admins: al alice", true}, line_case{"alice", "", false},
        line_case{"\\", "admins: nobody", true},  // no stretch to look for: read every line
        line_case{"", "admins: nobody", true}));

}  // namespace
