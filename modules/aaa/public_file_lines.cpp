// The public-access file's lines (see public_file_lines.hpp).
#include "public_file_lines.hpp"

bool movari::public_line_reader::next()
{
    length = 0;
    int c = 0;
    while (length < public_piece_room && left > 0 && (c = std::getc(file)) != EOF) {
        --left;
        if (c == '\n') {
            return true;
        }
        piece[length++] = static_cast<char>(c);
    }
    return length > 0;
}
