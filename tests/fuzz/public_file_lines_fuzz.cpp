// libFuzzer target for the public-access file's line reader. The input is the file. Oracle:
// the file split at every LF, each line then cut into pieces of 1,023 bytes, the CR and any
// NUL byte kept. The reader also yields an empty piece after a line of a whole number of
// pieces (and for an empty line), which names no one: only the non-empty pieces are
// compared.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "public_file_lines.hpp"

namespace {

std::vector<std::string> reference_pieces(std::string_view file)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < file.size()) {
        std::size_t end = file.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) {
            end = file.size();
        }
        for (std::size_t at = start; at < end; at += movari::public_piece_room) {
            pieces.emplace_back(file.substr(at, std::min(movari::public_piece_room, end - at)));
        }
        start = end + 1;
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;  // fmemopen wants at least one byte; an empty file has no lines anyway
    }
    std::string bytes(reinterpret_cast<const char *>(data), size);
    std::FILE *file = fmemopen(bytes.data(), bytes.size(), "rb");
    fuzz::check(file != nullptr, "fmemopen");
    movari::public_line_reader reader{file, {}, 0};
    std::vector<std::string> pieces;
    std::size_t calls = 0;
    while (reader.next()) {
        fuzz::check(reader.length <= movari::public_piece_room,
                    "a piece holds at most 1,023 bytes");
        fuzz::check(++calls <= size, "each piece uses up at least one byte");
        if (reader.length > 0) {
            pieces.emplace_back(reader.piece, reader.length);
        }
    }
    std::fclose(file);
    fuzz::check(pieces == reference_pieces(bytes),
                "the pieces are the lines cut at LF and then every 1,023 bytes");
    return 0;
}
