// Layout of the composition tables that gen/gen_compose_tables.py writes (compose_tables.cpp).
#pragma once

#include <cstdint>

namespace utf8_paths_detail {

// A row that replaces two units: before_previous, previous and the mark give composed.
struct compose_triple {
    char16_t before_previous;
    char16_t previous;
    char16_t composed;
};

// The rows of one block of 256 code points (the marks), as a matrix of base rows by mark
// columns, so that a lookup is a few array reads and no search.
struct compose_block {
    // Low byte of the mark -> 1 + its column; 0 when that character composes with nothing.
    std::uint8_t mark_column[256];
    // High byte of the previous unit -> page of compose_base_pages giving its base row.
    std::uint8_t base_page[256];
    std::uint16_t columns;
    // composed[row * columns + column]; 0 where the pair composes to nothing.
    const char16_t *composed;
    // Three-character rows of this block, grouped by column: those of column c are
    // triples[triple_start[c]] up to triples[triple_start[c + 1]]. Both null when none.
    const compose_triple *triples;
    const std::uint8_t *triple_start;
};

// Low byte of the previous unit -> 1 + base row; 0 when it is no base. Page 0 is empty.
extern const std::uint8_t compose_base_pages[][256];

// High byte of the mark -> its block's rows, or null.
extern const compose_block *const compose_blocks[256];

}  // namespace utf8_paths_detail
