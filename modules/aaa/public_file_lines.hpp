// The public-access file's lines, as byte ranges of at most 1,023 bytes. Needs only a
// stdio stream, so that it can be tested and fuzzed on bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace movari {

// Lines are taken in pieces of at most this many bytes; each piece counts as a line.
constexpr std::size_t public_piece_room = 1023;

// Yields the file's lines as byte ranges (the length is kept, so a NUL byte inside a line
// never shortens it into another name). A line ends after its LF, which is removed, or
// after public_piece_room bytes; a CR stays. A line of a whole number of pieces is followed
// by an empty piece, which names no one.
struct public_line_reader {
    std::FILE *file;
    char piece[public_piece_room + 1];  // room for a terminator after the piece
    std::size_t length;
    // Bytes that may still be read: the rest of the file ends there, as at its end.
    std::uint64_t left = UINT64_MAX;

    // False at the end of the file.
    bool next();
};

}  // namespace movari
