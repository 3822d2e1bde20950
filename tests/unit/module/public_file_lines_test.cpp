// The public-access file's line reader: lines end after their LF, which is removed, and are
// taken in pieces of at most 1,023 bytes; CR and NUL bytes stay; nothing past the size the
// file had at the open is read.
#include "public_file_lines.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> pieces_of(std::string file, std::uint64_t size)
{
    std::vector<std::string> pieces;
    if (file.empty()) {
        return pieces;
    }
    std::FILE *stream = fmemopen(file.data(), file.size(), "rb");
    if (stream == nullptr) {
        ADD_FAILURE() << "fmemopen";
        return pieces;
    }
    movari::public_line_reader reader{stream, {}, 0, size};
    while (reader.next()) {
        pieces.emplace_back(reader.piece, reader.length);
    }
    std::fclose(stream);
    return pieces;
}

struct lines_case {
    const char *name;
    std::string file;
    std::vector<std::string> pieces;  // as yielded, empty ones included
    std::uint64_t size = UINT64_MAX;  // the file's size at the open, when it has grown since
};

void PrintTo(const lines_case &c, std::ostream *os)
{
    *os << c.name;
}

class PublicLines : public ::testing::TestWithParam<lines_case> {};

TEST_P(PublicLines, LinesAndPieces)
{
    EXPECT_EQ(pieces_of(GetParam().file, GetParam().size), GetParam().pieces);
}

const std::string p1023(1023, 'p');

INSTANTIATE_TEST_SUITE_P(
    Values, PublicLines,
    ::testing::Values(
        lines_case{"lf_lines", "alice\nbob\n", {"alice", "bob"}},
        lines_case{"no_final_lf", "alice\nlast", {"alice", "last"}},
        lines_case{"cr_stays", "bob\r\ncarol\r\n", {"bob\r", "carol\r"}},
        lines_case{"empty_lines", "\n\nx\n\n", {"", "", "x", ""}},
        lines_case{"nul_stays", std::string("nul\0byte\n", 9), {std::string("nul\0byte", 8)}},
        lines_case{"trailing_space", "dave \n", {"dave "}},
        lines_case{"piece_and_rest", p1023 + "q\n", {p1023, "q"}},
        // A line of exactly one piece: its LF then ends an empty piece.
        lines_case{"whole_piece", p1023 + "\nx", {p1023, "", "x"}},
        lines_case{"whole_piece_at_the_end", p1023, {p1023}},
        // What was written after the open is never read, even inside a line.
        lines_case{"grown_after_the_open", "alice\nbob\n", {"alice"}, 6},
        lines_case{"grown_inside_a_line", "alice\nbob\n", {"alice", "bo"}, 8},
        lines_case{"empty_at_the_open", "alice\n", {}, 0}),
    [](const ::testing::TestParamInfo<lines_case> &test) { return std::string(test.param.name); });

}  // namespace
