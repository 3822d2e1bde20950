// Path conversion: classification, current directory, separators and dot segments,
// composition inside paths, and the limit of 1,275 units after the prefix.
#include <gtest/gtest.h>

#include <string>

#include "conversion_support.h"

namespace {

const std::u16string server = uR"(C:\server)";

struct path_case {
    std::u16string directory;
    std::string name;
    std::u16string expected;
};

template <std::size_t N>
void expect_paths(const path_case (&cases)[N])
{
    for (const path_case &c : cases) {
        SCOPED_TRACE("name: " + c.name);
        EXPECT_EQ(convert_in(c.directory, c.name), c.expected);
    }
}

TEST(Utf8ToWidePath, WorkedExamples)
{
    const path_case cases[] = {
        {server, "C:/Apache/conf/public.txt", uR"(\\?\C:\Apache\conf\public.txt)"},
        {server, R"(D:\data\\users//list)", uR"(\\?\D:\data\users\list)"},
        {server, "C:/a/./b/../c", uR"(\\?\C:\a\c)"},
        {server, "C:/../x", uR"(\\?\C:\x)"},
        {server, "C:/a/b/..", uR"(\\?\C:\a\b\..)"},
        {server, "C:/a/b/.", uR"(\\?\C:\a\b\)"},
        {server, "C:/a/..b/...", uR"(\\?\C:\a\..b\...)"},
        {server, R"(Admin\at_log.wri)", uR"(\\?\C:\server\Admin\at_log.wri)"},
        {server, "./x", uR"(\\?\C:\server\x)"},
        {server, ".", uR"(\\?\C:\server)"},
        {server, ".name", uR"(\\?\C:\server\.name)"},
        {server, R"(..\x)", uR"(\\?\C:\x)"},
        {uR"(C:\)", "x", uR"(\\?\C:\x)"},
        {uR"(\\?\C:\server)", "x", uR"(\\?\C:\server\x)"},
        // A directory that is the bare prefix keeps a single one.
        {uR"(\\?\)", "a", uR"(\\?\a)"},
        {server, "C:/cafe\xCC\x81",
         uR"(\\?\C:\caf)"
         u"\u00E9"},
        {server, "C:/caf\xE9",
         uR"(\\?\C:\caf)"
         u"\u00E9"},
    };
    expect_paths(cases);
}

TEST(Utf8ToWidePath, SeparatorsAndDotSegments)
{
    const path_case cases[] = {
        // An empty name is the directory itself, with its trailing separator.
        {server, "", uR"(\\?\C:\server\)"},
        {uR"(C:\)", "", uR"(\\?\C:\)"},
        {server, R"(C:\..\..\x)", uR"(\\?\C:\x)"},
        {server, R"(C:\/a//\\b/\c)", uR"(\\?\C:\a\b\c)"},
        {server, R"(..\..\..\x)", uR"(\\?\C:\x)"},
        {uR"(C:\)", "./x", uR"(\\?\C:\x)"},
        {uR"(C:\)", "./", uR"(\\?\C:\)"},
        {server, ".//x", uR"(\\?\C:\server\x)"},
        {server, "nodir/x", uR"(\\?\C:\server\nodir\x)"},
        {server, "C:/dir/nul", uR"(\\?\C:\dir\nul)"},
        {uR"(\\?\C:\server)", R"(..\x)", uR"(\\?\C:\x)"},
        // Only "." and ".." as whole segments are special.
        {server, "C:/a/.../b/..c/c..", uR"(\\?\C:\a\...\b\..c\c..)"},
        {server, "C:/a./b", uR"(\\?\C:\a.\b)"},
        // A segment with a composed character goes like any other.
        {server, "C:/cafe\xCC\x81/../x", uR"(\\?\C:\x)"},
    };
    expect_paths(cases);
}

// Names beginning with a separator, drive-relative names, and names converted without a
// current directory have no usable long-path form; these pin what they give.
TEST(Utf8ToWidePath, NamesWithoutDriveOrDirectory)
{
    const path_case cases[] = {
        {server, R"(\dir\file)", uR"(\\?\\dir\file)"},
        {server, R"(\\host\share\file)", uR"(\\?\\host\share\file)"},
        {server, "C:file", uR"(\\?\C:\server\C:file)"},
        // ".." never climbs above a root standing right after the prefix.
        {server, "/../x", uR"(\\?\\x)"},
        {server, R"(\a\..\..\x)", uR"(\\?\\x)"},
        {uR"(\)", R"(..\x)", uR"(\\?\\x)"},
        {uR"(\work\main)", R"(..\..\..\x)", uR"(\\?\\x)"},
    };
    expect_paths(cases);
}

TEST(Utf8ToWidePath, WithoutCurrentDirectoryTheNameFollowsThePrefix)
{
    const path_case cases[] = {
        {u"", "x", uR"(\\?\x)"},         {u"", "", uR"(\\?\)"},
        {u"", ".", uR"(\\?\.)"},         {u"", "./x", uR"(\\?\.\x)"},
        {u"", "../x", uR"(\\?\..\x)"},   {u"", "a/../b", uR"(\\?\b)"},
        {u"", "a/../../b", uR"(\\?\b)"},
    };
    for (const path_case &c : cases) {
        SCOPED_TRACE("name: " + c.name);
        EXPECT_EQ(convert_path(c.name, no_directory), c.expected);
        EXPECT_EQ(convert_path(c.name, nullptr), c.expected);
        // An empty directory is no directory either.
        EXPECT_EQ(convert_in(c.directory, c.name), c.expected);
    }
}

TEST(Utf8ToWidePath, DirectoryLengthLimit)
{
    // 1,274 units are taken; the separator then fills the room and nothing more fits.
    const std::u16string longest = u"C:\\" + std::u16string(1271, u'd');
    EXPECT_EQ(convert_in(longest, "x"), uR"(\\?\)" + longest + u"\\");
    // 1,275 units leave no room for a terminator: the directory is not used.
    EXPECT_EQ(convert_in(longest + u"d", "x"), uR"(\\?\x)");
}

TEST(Utf8ToWidePath, DecodedValuesInPaths)
{
    const path_case cases[] = {
        // An overlong "/" is no separator.
        {server,
         "C:/a\xC0\xAF"
         "b",
         uR"(\\?\C:\a)"
         u"\u00C0\u00AF"
         u"b"},
        {server,
         "C:/a\xE0\x80\xAF"
         "b",
         uR"(\\?\C:\a)"
         u"\u00E0\u0080\u00AF"
         u"b"},
        // A four-byte value below U+10000 is let through, "/" included, and is written
        // as "\" like any "/"; "." and ".." spelled that way are plain characters.
        {server,
         "C:/a\xF0\x80\x80\xAF"
         "b",
         uR"(\\?\C:\a\b)"},
        {server, "C:/a/\xF0\x80\x80\xAE\xF0\x80\x80\xAE/b", uR"(\\?\C:\a\..\b)"},
        {server, "C:/\xF0\x9F\x98\x80",
         uR"(\\?\C:\)"
         u"\U0001F600"},
    };
    expect_paths(cases);
}

std::string repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

TEST(Utf8ToWidePath, RoomOfTheWidePath)
{
    const std::u16string drive = uR"(\\?\C:\)";
    const std::u16string a1271(1271, u'a');
    const path_case cases[] = {
        // 1,276 characters after "C:/" are cut to 1,275 units after the prefix.
        {server, "C:/" + repeat('a', 1276), drive + std::u16string(1272, u'a')},
        // A pair that fits exactly.
        {server, "C:/" + repeat('a', 1270) + "\xF0\x9F\x98\x80",
         drive + std::u16string(1270, u'a') + u"\U0001F600"},
        // A pair with one unit left is dropped, and the conversion ends there.
        {server,
         "C:/" + repeat('a', 1271) +
             "\xF0\x9F\x98\x80"
             "b",
         drive + a1271},
        // A mark that composes still goes in when the room is used up...
        {server, "C:/" + repeat('a', 1271) + "e\xCC\x81", drive + a1271 + u"\u00E9"},
        // ...one that does not is dropped.
        {server,
         "C:/" + repeat('a', 1271) +
             "x\xCC\x81"
             "y",
         drive + a1271 + u"x"},
        // ".." gives the room of the segment back.
        {server, "C:/" + repeat('a', 1000) + "/../" + repeat('b', 1272),
         drive + std::u16string(1272, u'b')},
    };
    expect_paths(cases);
}

}  // namespace
