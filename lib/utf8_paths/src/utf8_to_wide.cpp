// UTF-8 to UTF-16 with combining marks composed, without path rules.
#include "utf8_paths.h"

#include "wide_writer.h"

// The output must hold room + 1 units, because the final zero is written without being counted in
// room. Text that does not fit is cut between characters, and the result is still 1.
extern "C" int utf8_to_wide(char16_t *output, const char *text, size_t room) noexcept
{
    using namespace utf8_paths_detail;
    wide_writer w{output, room, 0, 0};
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        const decoded_char c = decode_utf8(p);
        p += c.length;
        if (!write_value(w, compose_before_writing(w, c))) {
            break;
        }
    }
    *w.next = 0;
    return 1;
}
