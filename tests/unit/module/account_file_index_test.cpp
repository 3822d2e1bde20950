// The cached forms of the account files answer as a scan of the file from the top does:
// the first line wins, letter case is ignored only where the scan ignores it, and the long
// lines a scan would report are the ones before the line it stops at. (What the server's
// reader and word parsers make of the raw bytes is tested end to end.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "group_file_index.hpp"
#include "public_file_index.hpp"
#include "user_file_index.hpp"

namespace {

movari::user_file_index user_index(const std::vector<const char *> &lines)
{
    movari::user_file_index index;
    for (const char *line : lines) {
        if (std::string(line).rfind("LONG ", 0) == 0) {
            movari::add_long_user_line(index, static_cast<unsigned>(std::stoul(line + 5)));
        } else {
            movari::add_user_line(index, line);
        }
    }
    movari::finish_user_index(index);
    return index;
}

std::string shown(const movari::user_line &line)
{
    if (line.name == nullptr) {
        return "none, passing " + std::to_string(line.long_lines_passed);
    }
    return std::string(line.name) + ":" + line.hash + ", passing " +
           std::to_string(line.long_lines_passed);
}

TEST(UserFileIndex, AnswersAsAScanFromTheTop)
{
    const auto index =
        user_index({"#alice:commented", "", "alice:h1:Alice Liddell", "LONG 4", "bob::::h2",
                    "carol", "alice:second", "Grace:h3", "grace:h4", "LONG 10", "DOM\\frank:h5"});
    struct lookup_case {
        const char *name;
        bool folded;
        const char *expected;
    } cases[] = {
        {"alice", false, "alice:h1, passing 0"},
        {"#alice", false, "none, passing 2"},
        {"bob", false, "bob:h2, passing 1"},      // a run of colons is one separator
        {"carol", false, "carol:, passing 1"},    // no colon: an empty hash
        {"grace", false, "grace:h4, passing 1"},  // exact: the second spelling's line
        {"GRACE", false, "none, passing 2"},      // all long lines: a scan reads to the end
        {"GRACE", true, "Grace:h3, passing 1"},   // folded: the first line of either case
        {"dom\\FRANK", true, "DOM\\frank:h5, passing 2"},
        {"ALICE", true, "alice:h1, passing 0"},
        {"alic", true, "none, passing 2"},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shown(c.folded ? movari::find_user_folded(index, c.name)
                                 : movari::find_user_exactly(index, c.name)),
                  c.expected);
    }
}

// A name the file does not hold is checked against a stand-in of the costliest hash that a
// scan passes on its way to the end: every account line's, a name's second line included,
// but no comment's.
TEST(UserFileIndex, WeighsTheHashOfEveryAccountLine)
{
    const auto index =
        user_index({"alice:{SHA}qUqP5cyxm6YcTAhz05Hph5gvu9M=", "LONG 2",
                    "#root:$2y$12$commentedoutcommentedoutcommentedoutcommentedo",
                    "bob:$apr1$salt$hash:Bob", "alice:$2y$05$secondlineofalice", "carol:plain"});
    EXPECT_STREQ(index.costliest.hash, "$2y$05$secondlineofalice");
}

TEST(UserFileIndex, ManyNamesAreEachFound)
{
    movari::user_file_index index;
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
        lines.push_back("user" + std::to_string(i) + ":hash" + std::to_string(i));
        movari::add_user_line(index, lines.back().c_str());
    }
    movari::finish_user_index(index);
    for (int i = 0; i < 5000; i += 7) {
        const std::string name = "USER" + std::to_string(i);
        EXPECT_EQ(shown(movari::find_user_folded(index, name.c_str())),
                  "user" + std::to_string(i) + ":hash" + std::to_string(i) + ", passing 0");
        EXPECT_EQ(movari::find_user_exactly(index, name.c_str()).name, nullptr);
    }
}

// Names alike but for their ends spread over the table: no long run of taken slots, which
// every lookup that starts in it walks (unmixed FNV-1a put all ten into one).
TEST(UserFileIndex, NamesAlikeButForTheirEndsSpreadOverTheTable)
{
    std::vector<std::string> lines;
    for (int i = 0; i < 9; ++i) {
        lines.push_back("visitor00" + std::to_string(i) + ":x");
    }
    lines.emplace_back("guest:x");
    movari::user_file_index index;
    for (const std::string &line : lines) {
        movari::add_user_line(index, line.c_str());
    }
    movari::finish_user_index(index);
    std::size_t run = 0;
    std::size_t longest = 0;
    for (const std::uint32_t slot : index.names.slots) {
        run = slot != 0 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 5u);
}

std::vector<std::string> groups_of(const movari::group_file_index &index, const char *user)
{
    std::vector<std::string> groups;
    movari::for_each_group_of(index, user, [&](const char *group) { groups.emplace_back(group); });
    return groups;
}

TEST(GroupFileIndex, GivesEachLineThatListsTheUserOnceInFileOrder)
{
    movari::group_file_index index;
    const std::vector<std::vector<const char *>> lines = {{"staff", "bob", "alice", "alice"},
                                                          {"admins", "carol"},
                                                          {"Staff", "alice"},
                                                          {"staff ", "alice", "alice bob"},
                                                          {"admins", "alice"}};
    for (const auto &line : lines) {
        movari::add_group_line(index, line[0], std::strlen(line[0]));
        for (std::size_t i = 1; i < line.size(); ++i) {
            movari::add_group_member(index, line[i], std::strlen(line[i]));
        }
    }
    movari::finish_group_index(index);
    using names = std::vector<std::string>;
    EXPECT_EQ(groups_of(index, "alice"), (names{"staff", "Staff", "staff ", "admins"}));
    EXPECT_EQ(groups_of(index, "carol"), (names{"admins"}));
    EXPECT_EQ(groups_of(index, "alice bob"), (names{"staff "}));
    EXPECT_EQ(groups_of(index, "Alice"), names{});
    EXPECT_EQ(groups_of(index, ""), names{});
    EXPECT_EQ(groups_of(index, "alic"), names{});
}

// Plain lines are cut as the server's word parsers cut them (the same lines end to end go
// through the parsers themselves while the file is too young to keep).
TEST(GroupFileIndex, PlainLinesAreCutAsTheServersParsersCutThem)
{
    struct plain_case {
        const char *line;
        bool plain;
        const char *members;  // "group=member,member" for each line entered, joined by "|"
    } cases[] = {
        {"admins: alice,bob;carol", true, "admins=alice,bob,carol"},
        {"admins: alice, bob", true, "admins=alice,bob"},
        {"admins: alice,,bob", true, "admins=alice"},  // two separators end the word
        {"admins: ;bob carol", true, "admins=carol"},  // so does a leading one
        {"admins: alice, ;bob", true, "admins=alice"},
        {"staff : alice", true, "staff =alice"},   // the space belongs to the group
        {"admins:::alice", true, "admins=alice"},  // a run of colons is one
        {"a\tb:\tc\vd\fe\rf", true, "a\tb=c,d,e,f"},
        {"admins alice", true, ""},  // no colon: no members
        {"admins:", true, ""},
        {"admins: ,", true, ""},
        {"admins: x\"a,b\"y", false, ""},  // quotes: the parsers decide
        {"admins: 'alice'", false, ""},
        {"admins: DOM\\alice", false, ""},  // so do backslashes
    };
    for (const plain_case &c : cases) {
        SCOPED_TRACE(c.line);
        movari::group_file_index index;
        EXPECT_EQ(movari::add_plain_group_line(index, c.line), c.plain);
        std::string members;
        std::size_t line = 0;
        for (std::size_t at = 0; at < index.text.size();
             at += std::strlen(index.text.data() + at) + 1) {
            const char *name = index.text.data() + at;
            if (line < index.lines.size() && index.lines[line] == at) {
                members += (line++ == 0 ? "" : "|") + std::string(name) + "=";
            } else {
                members += (members.back() == '=' ? "" : ",") + std::string(name);
            }
        }
        EXPECT_EQ(members, c.members);
    }
}

movari::public_file_index public_index(const std::string &bytes)
{
    std::FILE *file = fmemopen(const_cast<char *>(bytes.data()), bytes.size(), "rb");
    movari::public_line_reader reader{file, {}, 0};
    movari::public_file_index index;
    EXPECT_TRUE(movari::read_public_index(index, reader));
    std::fclose(file);
    return index;
}

TEST(PublicFileIndex, ListsLinesExactlyAndFindsGroupLinesWithoutCase)
{
    static const char bytes[] = "alice\nStaff\ndave \n\nnul\0byte\nbob\r\nalice\n";
    const auto index = public_index(std::string(bytes, sizeof bytes - 1));
    EXPECT_TRUE(movari::lists_user(index, "alice"));
    EXPECT_TRUE(movari::lists_user(index, "dave "));
    EXPECT_TRUE(movari::lists_user(index, "bob\r"));
    for (const char *no : {"Alice", "dave", "bob", "", "nul", "staff"}) {
        SCOPED_TRACE(no);
        EXPECT_FALSE(movari::lists_user(index, no));
    }
    std::vector<std::string> seen;
    const auto collect = [&](const char *line) {
        seen.emplace_back(line);
        return false;
    };
    EXPECT_FALSE(movari::any_line_like(index, "STAFF", collect));
    EXPECT_EQ(seen, std::vector<std::string>{"Staff"});
    EXPECT_TRUE(movari::any_line_like(index, "ALICE", [](const char *) { return true; }));
    EXPECT_FALSE(movari::any_line_like(index, "NUL", [](const char *) { return true; }));
}

}  // namespace
