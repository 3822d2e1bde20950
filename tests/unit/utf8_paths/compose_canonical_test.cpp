// Canonical composition: named rows of the tables, rows that must not exist, Hangul, and
// composition in sequence as the converters apply it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "conversion_support.h"

namespace {

struct row {
    std::uint32_t mark;
    char16_t previous;
    char16_t before_previous;
    int count;  // 0: composes with nothing
    char16_t composed;
};

void expect_rows(const row *begin, const row *end)
{
    for (const row *r = begin; r != end; ++r) {
        SCOPED_TRACE(testing::Message() << std::hex << "previous " << int{r->previous} << " before "
                                        << int{r->before_previous} << " mark " << r->mark);
        char16_t composed = u'?';
        EXPECT_EQ(compose_canonical(r->mark, r->previous, r->before_previous, &composed), r->count);
        if (r->count != 0) {
            EXPECT_EQ(int{composed}, int{r->composed});
        }
    }
}

template <std::size_t N>
void expect_rows(const row (&rows)[N])
{
    expect_rows(rows, rows + N);
}

TEST(ComposeCanonical, TwoCharacterRows)
{
    const row rows[] = {
        {0x0301, u'e', 0, 1, u'\u00E9'},
        {0x0301, u'A', 0, 1, u'\u00C1'},
        {0x0302, u'\u1EA1', 0, 1, u'\u1EAD'},
        // Greek: acute gives the letter with oxia, the vertical line the letter with tonos.
        {0x0301, u'\u03B1', 0, 1, u'\u1F71'},
        {0x030D, u'\u03B1', 0, 1, u'\u03AC'},
        {0x0301, u'\u00A8', 0, 1, u'\u1FEE'},
        {0x030D, u'\u00A8', 0, 1, u'\u0385'},
        {0x0301, u'\u03CA', 0, 1, u'\u1FD3'},
        {0x030D, u'\u03CA', 0, 1, u'\u0390'},
        {0x030D, u'\u03D2', 0, 1, u'\u03D3'},
        // Greek vowels with ypogegrammeni and further marks.
        {0x0345, u'\u03C9', 0, 1, u'\u1FF3'},
        {0x0300, u'\u1FB3', 0, 1, u'\u1FB2'},
        {0x0313, u'\u1FB3', 0, 1, u'\u1F80'},
        {0x0300, u'\u1F80', 0, 1, u'\u1F82'},
        {0x0301, u'\u1F80', 0, 1, u'\u1F84'},
        {0x0314, u'\u1FFC', 0, 1, u'\u1FA9'},
        {0x0301, u'\u1FF3', 0, 1, u'\u1FF4'},
        // Cyrillic schwa and barred o with diaeresis come from the Latin letters.
        {0x0308, u'\u0259', 0, 1, u'\u04DB'},
        {0x0308, u'\u018F', 0, 1, u'\u04DA'},
        {0x0308, u'\u019F', 0, 1, u'\u04EA'},
        {0x0308, u'\u0275', 0, 1, u'\u04EB'},
        // Hebrew, Devanagari, Bengali, Gurmukhi, Oriya.
        {0x05BC, u'\u05E9', 0, 1, u'\uFB49'},
        {0x05C1, u'\uFB49', 0, 1, u'\uFB2C'},
        {0x093C, u'\u0915', 0, 1, u'\u0958'},
        {0x09BE, u'\u09C7', 0, 1, u'\u09CB'},
        {0x09BC, u'\u09AC', 0, 1, u'\u09B0'},
        {0x0A3C, u'\u0A21', 0, 1, u'\u0A5C'},
        {0x0B3C, u'\u0B2F', 0, 1, u'\u0B5F'},
        // Thai, Lao, Tibetan: the sign after the other one.
        {0x0E32, u'\u0E4D', 0, 1, u'\u0E33'},
        {0x0EB2, u'\u0ECD', 0, 1, u'\u0EB3'},
        {0x0F71, u'\u0F72', 0, 1, u'\u0F73'},
        {0x0F71, u'\u0F74', 0, 1, u'\u0F75'},
        {0x0F71, u'\u0F80', 0, 1, u'\u0F81'},
        {0x0F71, u'\u0F76', 0, 1, u'\u0F77'},
        {0x0F71, u'\u0F78', 0, 1, u'\u0F79'},
        {0x0FB7, u'\u0F42', 0, 1, u'\u0F43'},
        // Kana voicing marks.
        {0x3099, u'\u304B', 0, 1, u'\u304C'},
        {0x3099, u'\u30A6', 0, 1, u'\u30F4'},
        {0x309A, u'\u30CF', 0, 1, u'\u30D1'},
        // The unit before the previous does not matter to a two-character row.
        {0x0301, u'e', u'x', 1, u'\u00E9'},
    };
    expect_rows(rows);
}

TEST(ComposeCanonical, RowsThatDoNotExist)
{
    const row rows[] = {
        {0x0307, u'A', 0, 0, 0},       // U+0226, added in 3.0
        {0x0327, u'E', 0, 0, 0},       // U+0228
        {0x0300, u'\u0415', 0, 0, 0},  // U+0400
        {0x05B4, u'\u05D9', 0, 0, 0},  // U+FB1D
        {0x0DCA, u'\u0DD9', 0, 0, 0},  // U+0DDA
        {0x0338, u'=', 0, 0, 0},       // U+2260: nothing composes with the long solidus
        {0x0338, u'\u2ADD', 0, 0, 0},  {0x0301, u'\u0308', 0, 0, 0},  // U+0344
        {0x0345, u'\u1F70', 0, 0, 0},  // ypogegrammeni only on a bare vowel
        {0x0345, u'\u1F7D', 0, 0, 0},  {0x0A3C, u'\u0A32', 0, 0, 0},  // U+0A33
        {0x0A3C, u'\u0A38', 0, 0, 0},                                 // U+0A36
        {0x0F72, u'\u0F71', 0, 0, 0},  // U+0F73 in decomposition order
        {0x0F80, u'\u0F71', 0, 0, 0},  // U+0F81 likewise
        {0x0308, u'\u04D9', 0, 0, 0},  // Cyrillic schwa takes no diaeresis
        {0x0301, u'\u03D2', 0, 0, 0},  // U+03D3 comes from the vertical line only
        {0x0301, u'x', 0, 0, 0},       {0x0301, 0, 0, 0, 0},     // nothing written yet
        {0x0301, u'\\', 0, 0, 0},      {0x0041, u'A', 0, 0, 0},  // outside the blocks
        {0x1D165, u'\xD834', 0, 0, 0},                           // beyond the BMP
        {0x10301, u'e', 0, 0, 0},
    };
    expect_rows(rows);
}

TEST(ComposeCanonical, ThreeCharacterRows)
{
    const row rows[] = {
        {0x0304, u'\u0307', u'A', 2, u'\u01E0'}, {0x0304, u'\u0307', u'a', 2, u'\u01E1'},
        {0x0306, u'\u0327', u'E', 2, u'\u1E1C'}, {0x0306, u'\u0327', u'e', 2, u'\u1E1D'},
        {0x0304, u'\u0307', u'B', 0, 0},         {0x0304, u'\u0307', 0, 0, 0},
        {0x0306, u'\u0307', u'A', 0, 0},
    };
    expect_rows(rows);
}

TEST(ComposeCanonical, Hangul)
{
    const row rows[] = {
        {0x1161, u'\u1100', 0, 1, u'\uAC00'},
        {0x1175, u'\u1112', 0, 1, u'\uD788'},
        {0x11A8, u'\uAC00', 0, 1, u'\uAC01'},
        {0x11C2, u'\uD788', 0, 1, u'\uD7A3'},
        {0x1161, u'\u1113', 0, 0, 0},  // no leading consonant
        {0x1176, u'\u1100', 0, 0, 0},  // no vowel
        {0x11A7, u'\uAC00', 0, 0, 0},  // no trailing consonant
        {0x11C3, u'\uAC00', 0, 0, 0},
        {0x11A8, u'\uAC01', 0, 0, 0},  // the syllable has a trailing consonant already
        {0x11A8, u'\uABFF', 0, 0, 0},
        {0x11A8, u'\uD7A4', 0, 0, 0},
    };
    expect_rows(rows);
}

struct sequence_case {
    std::string text;
    std::u16string expected;
};

TEST(ComposeCanonical, InSequence)
{
    const sequence_case cases[] = {
        // Marks compose in the order typed, with what stands directly before them.
        {"a\xCC\xA3\xCC\x82", u"\u1EAD"},
        {"a\xCC\x82\xCC\xA3", u"\u00E2\u0323"},
        {"\xCF\x89\xCD\x85\xCC\x81", u"\u1FF4"},
        {"\xCF\x89\xCC\x81\xCD\x85", u"\u1F7D\u0345"},
        {"\xCE\xB1\xCC\x81", u"\u1F71"},
        {"\xCE\xB1\xCC\x8D", u"\u03AC"},
        {"=\xCC\xB8", u"=\u0338"},
        {"\xD7\xA9\xD6\xBC\xD7\x81", u"\uFB2C"},
        {"\xE0\xA4\x95\xE0\xA4\xBC", u"\u0958"},
        {"\xE3\x81\x8B\xE3\x82\x99", u"\u304C"},
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", u"\uAC01"},
        {"A\xCC\x87\xCC\x84", u"\u01E0"},
        {"A\xCC\x87", u"A\u0307"},
        {"e\xCC\xA7\xCC\x86", u"\u1E1D"},
        {"\xE0\xA7\x87\xE0\xA6\xBE", u"\u09CB"},
        {"\xE0\xA6\xAC\xE0\xA6\xBC", u"\u09B0"},
        // Precomposed input passes unchanged, and a composed character composes further.
        {"\xC3\xA9", u"\u00E9"},
        {"\xE1\xBE\xB3\xCC\x93\xCC\x80", u"\u1F82"},
        // A pair's low half is what the history holds, and it is no base.
        {"\xF0\x9F\x98\x80\xCC\x81", u"\U0001F600\u0301"},
    };
    for (const sequence_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(convert_text(c.text, 64), c.expected);
    }
}

}  // namespace
