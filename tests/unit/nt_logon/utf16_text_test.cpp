// The strict conversions between UTF-8 and UTF-16 (the narrow text of the Linux build).
#include <gtest/gtest.h>

#include <string>

#include "utf16_text.h"

namespace {

TEST(Utf16Text, StrictUtf8)
{
    struct text_case {
        const char *what;
        std::string bytes;
        std::u16string wide;  // empty: does not convert
    };
    const text_case cases[] = {
        {"ASCII", "alice", u"alice"},
        {"two bytes", "j\xC3\xBCrgen", u"j\u00FCrgen"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes: a pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"overlong slash", "\xC0\xAF", u""},
        {"overlong three", "\xE0\x80\xAF", u""},
        {"overlong four", "\xF0\x80\x80\xAF", u""},
        {"surrogate", "\xED\xA0\x80", u""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u""},
        {"cut short", "\xE2\x82", u""},
        {"stray continuation", "a\x80", u""},
        {"Latin-1 byte", "j\xFCrgen", u""},
    };
    for (const text_case &c : cases) {
        SCOPED_TRACE(c.what);
        char16_t out[16] = {};
        // With -1 as the length the input runs to its terminating zero, which is converted and
        // counted too: "alice" gives 6.
        const int units = nt_detail::multi_byte_to_wide_char(0, 0, c.bytes.c_str(), -1, out, 16);
        if (c.wide.empty()) {
            EXPECT_EQ(units, 0);
        } else {
            // The count is in UTF-16 units, not characters: the four-byte case gives a pair and
            // the terminator, 3 units, and converts back to 4 bytes and a terminator, 5.
            EXPECT_EQ(units, static_cast<int>(c.wide.size()) + 1);
            EXPECT_EQ(std::u16string(out), c.wide);
            char back[32] = {};
            EXPECT_EQ(nt_detail::wide_char_to_multi_byte(0, 0, out, -1, back, 32, nullptr, nullptr),
                      static_cast<int>(c.bytes.size()) + 1);
            EXPECT_EQ(std::string(back), c.bytes);
        }
    }
}

TEST(Utf16Text, RoomAndLoneSurrogates)
{
    char16_t wide[4];
    // Without a buffer the call only measures: three letters and the terminator.
    EXPECT_EQ(nt_detail::multi_byte_to_wide_char(0, 0, "abc", -1, nullptr, 0), 4);
    // "abcd" needs 5 units and has 4, so the result is 0 and not a shortened text.
    EXPECT_EQ(nt_detail::multi_byte_to_wide_char(0, 0, "abcd", -1, wide, 4), 0);
    char narrow[8];
    const char16_t lone[] = {u'a', 0xD800, 0};
    // Starts at a value other than 0, so that the check below proves the call wrote it even though
    // the conversion failed.
    int used = 7;
    EXPECT_EQ(nt_detail::wide_char_to_multi_byte(0, 0, lone, -1, narrow, 8, nullptr, &used), 0);
    EXPECT_EQ(used, 0);
    // The euro sign takes 3 bytes, which leaves no room for the terminator.
    EXPECT_EQ(nt_detail::wide_char_to_multi_byte(0, 0, u"\u20AC", -1, narrow, 3, nullptr, nullptr),
              0);
}

}  // namespace
