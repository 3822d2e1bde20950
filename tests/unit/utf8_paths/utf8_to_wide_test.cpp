// Decoding and the plain conversion (no path rules), shared with the path conversion.
#include <gtest/gtest.h>

#include <string>

#include "conversion_support.h"

namespace {

struct text_case {
    std::string text;
    std::u16string expected;
};

constexpr std::size_t ample = 64;

TEST(Utf8ToWide, Decoding)
{
    const text_case cases[] = {
        {"plain ASCII", u"plain ASCII"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        // Overlong forms that the lead-byte tests refuse: every byte stands for itself.
        {"\xC0\xAF", u"\u00C0\u00AF"},
        {"\xC1\xBF", u"\u00C1\u00BF"},
        {"\xE0\x80\xAF", u"\u00E0\u0080\u00AF"},
        {"\xE0\x9F\xBF", u"\u00E0\u009F\u00BF"},
        // Values that no range test stops: surrogates, four-byte values below U+10000 and
        // above U+10FFFF.
        {"\xED\xA0\x80", u"\xD800"},
        {"\xED\xBF\xBF", u"\xDFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},
        {"\xF0\x8F\xBF\xBF", u"\xFFFF"},
        {"\xF0\x80\x80\xAF", u"/"},
        {"\xF4\x90\x80\x80", u"\xDC00\xDC00"},
        {"\xF4\xBF\xBF\xBF", u"\xDCBF\xDFFF"},
        // Except the one four-byte form of zero, which would end the string early.
        {"\xF0\x80\x80\x80", u"\u00F0\u0080\u0080\u0080"},
        // Bytes that begin nothing, and sequences cut short (by the end or otherwise).
        {"\x80\xBF\xF5\xFF", u"\u0080\u00BF\u00F5\u00FF"},
        {"\xF8\x88\x80\x80\x80", u"\u00F8\u0088\u0080\u0080\u0080"},
        {"\xC3"
         "A",
         u"\u00C3A"},
        {"\xC3", u"\u00C3"},
        {"\xE2\x82", u"\u00E2\u0082"},
        {"\xE2\x82"
         "A",
         u"\u00E2\u0082A"},
        {"\xF0\x9F\x98", u"\u00F0\u009F\u0098"},
        {"\xF0\x9F\x98"
         "A",
         u"\u00F0\u009F\u0098A"},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(convert_text(c.text, ample), c.expected);
    }
}

TEST(Utf8ToWide, NoPathRules)
{
    EXPECT_EQ(convert_text("a/./b/../c", ample), u"a/./b/../c");
    EXPECT_EQ(convert_text("NAME=C:\\x//y", ample), u"NAME=C:\\x//y");
}

TEST(Utf8ToWide, Room)
{
    const text_case cases_with_room_3[] = {
        {"abcd", u"abc"},
        {"ab\xF0\x9F\x98\x80"
         "c",
         u"ab"},
        {"a\xF0\x9F\x98\x80"
         "c",
         u"a\xD83D\xDE00"},
        {"abe\xCC\x81", u"ab\u00E9"},
        {"abce\xCC\x81", u"abc"},
        {"abx\xCC\x81"
         "y",
         u"abx"},
    };
    for (const text_case &c : cases_with_room_3) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(convert_text(c.text, 3), c.expected);
    }
    EXPECT_EQ(convert_text("abc", 0), u"");
    EXPECT_EQ(convert_text("", 0), u"");
}

// The buffer of one unit more than the byte length, as for environment variables, always
// suffices: no character gives more units than it has bytes.
TEST(Utf8ToWide, ByteLengthBufferHoldsAnyText)
{
    const std::string texts[] = {
        "\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
        "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF",
        "\xFF\xFE\xC0\x80",
        "e\xCC\x81\xCC\x81",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const std::u16string whole = convert_text(text, ample);
        EXPECT_EQ(convert_text(text, text.size()), whole);
    }
}

}  // namespace
