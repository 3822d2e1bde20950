// Canonical composition of a mark with the units written before it.
#include "utf8_paths.h"

#include "compose_tables.h"

namespace {

// Decides whether a character just decoded joins the one or two units before it into a single
// composed unit. Hangul letters are worked out by arithmetic; other marks go through tables
// indexed by the mark's high byte, its low byte and then the preceding unit. The return value
// tells the caller how many earlier units the result replaces.
constexpr std::uint32_t hangul_l_first = 0x1100, hangul_l_last = 0x1112;
constexpr std::uint32_t hangul_v_first = 0x1161, hangul_v_last = 0x1175;
constexpr std::uint32_t hangul_t_base = 0x11A7, hangul_t_last = 0x11C2;
constexpr std::uint32_t hangul_s_first = 0xAC00, hangul_lv_last = 0xD788;
constexpr std::uint32_t hangul_v_count = 21, hangul_t_count = 28;

// Hangul syllables are arithmetic: leading consonant + vowel, then + trailing consonant.
int compose_hangul(std::uint32_t jamo, std::uint32_t previous, char16_t *composed)
{
    // U+1112 followed by U+1161 gives 0xAC00 + (18 * 21 + 0) * 28 = 0xD558.
    if (jamo >= hangul_v_first && jamo <= hangul_v_last && previous >= hangul_l_first &&
        previous <= hangul_l_last) {
        *composed =
            static_cast<char16_t>(hangul_s_first + ((previous - hangul_l_first) * hangul_v_count +
                                                    (jamo - hangul_v_first)) *
                                                       hangul_t_count);
        return 1;
    }
    // A remainder of 0 means the syllable has no trailing consonant yet. U+D558 with U+11AB gives
    // 0xD558 + 4 = 0xD55C.
    if (jamo > hangul_t_base && jamo <= hangul_t_last && previous >= hangul_s_first &&
        previous <= hangul_lv_last && (previous - hangul_s_first) % hangul_t_count == 0) {
        *composed = static_cast<char16_t>(previous + (jamo - hangul_t_base));
        return 1;
    }
    return 0;
}

}  // namespace

extern "C" int compose_canonical(std::uint32_t code_point, char16_t previous,
                                 char16_t before_previous, char16_t *composed) noexcept
{
    using namespace utf8_paths_detail;
    // This bound also keeps the high byte within the 256 entries of compose_blocks.
    if (code_point > 0xFFFF || previous == 0) {
        return 0;
    }
    const std::uint32_t high = code_point >> 8;
    if (high == 0x11) {
        return compose_hangul(code_point, previous, composed);
    }
    const compose_block *block = compose_blocks[high];
    if (block == nullptr) {
        return 0;
    }
    const unsigned column = block->mark_column[code_point & 0xFF];
    if (column == 0) {
        return 0;
    }
    // Triples go first, because a matching pair would return early and leave before_previous
    // uncombined.
    if (block->triples != nullptr && before_previous != 0) {
        for (unsigned i = block->triple_start[column - 1]; i < block->triple_start[column]; ++i) {
            const compose_triple &row = block->triples[i];
            if (row.before_previous == before_previous && row.previous == previous) {
                *composed = row.composed;
                return 2;
            }
        }
    }
    const unsigned base_row = compose_base_pages[block->base_page[previous >> 8]][previous & 0xFF];
    if (base_row == 0) {
        return 0;
    }
    // Both indexes are stored plus one so that 0 can mean none: with 5 columns, base_row 3 and
    // column 2 read entry 2 * 5 + 1 = 11.
    const char16_t result = block->composed[(base_row - 1) * block->columns + (column - 1)];
    if (result == 0) {
        return 0;
    }
    *composed = result;
    return 1;
}
