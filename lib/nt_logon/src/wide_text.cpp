// Wide text helpers of the account library, and its conversions through the platform.
#include "wide_text.h"

#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "utf8_codec.h"

namespace nt_detail {

namespace {

using utf8_codec::is_high_surrogate;

// Measures, compares and copies zero-terminated UTF-16 text, and converts it to and from narrow
// text through the table that platform() returns. The plain copies come from malloc, while the
// cutting and converting functions write into buffers sized by the caller. Narrowing comes in two
// strengths: one converts the result back and refuses it if anything changed, the other keeps as
// much of the start as fits.
constexpr int wide_room = 2048;  // the longest text a name conversion ever checks back

}  // namespace

std::size_t wide_length(const char16_t *text) noexcept
{
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

bool wide_equal(const char16_t *a, const char16_t *b) noexcept
{
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

char16_t *wide_copy(const char16_t *text) noexcept
{
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t bytes = (wide_length(text) + 1) * sizeof(char16_t);
    auto *copy = static_cast<char16_t *>(std::malloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text, bytes);
    }
    return copy;
}

char *narrow_copy(const char *text) noexcept
{
    if (text == nullptr) {
        return nullptr;
    }
    const std::size_t bytes = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(std::malloc(bytes));
    if (copy != nullptr) {
        std::memcpy(copy, text, bytes);
    }
    return copy;
}

void wide_copy_cut(char16_t *out, const char16_t *text, std::size_t max) noexcept
{
    std::size_t length = 0;
    while (length < max && text[length] != 0) {
        ++length;
    }
    // Text left over at the limit means a cut, and a high surrogate in last place would lose its
    // partner. With max 3 and the units 'a', 'b', D83D, DE00, length drops from 3 to 2.
    if (length == max && text[length] != 0 && length > 0 && is_high_surrogate(text[length - 1])) {
        --length;
    }
    std::memcpy(out, text, length * sizeof(char16_t));
    out[length] = 0;
}

bool to_wide(const char *text, char16_t *out, int units) noexcept
{
    return platform().MultiByteToWideChar(NT_CP_ACP, 0, text, -1, out, units) > 0;
}

bool to_narrow_exact(const char16_t *text, char *out, int bytes) noexcept
{
    const nt_platform &p = platform();
    if (p.WideCharToMultiByte(NT_CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr) <= 0) {
        out[0] = 0;
        return false;
    }
    char16_t back[wide_room];
    // Text of more than 2047 units is refused here too, since back must also hold the terminator.
    if (p.MultiByteToWideChar(NT_CP_ACP, 0, out, -1, back, wide_room) <= 0 ||
        !wide_equal(back, text)) {
        out[0] = 0;
        return false;
    }
    return true;
}

void to_narrow_cut(const char16_t *text, char *out, int bytes) noexcept
{
    const nt_platform &p = platform();
    if (p.WideCharToMultiByte(NT_CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr) > 0) {
        return;
    }
    // Whole characters one at a time, as long as they convert and fit before the terminator.
    int used = 0;
    char piece[16];
    for (const char16_t *c = text; *c != 0;) {
        // A high surrogate at the very end goes alone, so that the step below cannot jump over the
        // terminator.
        const int units = is_high_surrogate(c[0]) && c[1] != 0 ? 2 : 1;
        const int n =
            p.WideCharToMultiByte(NT_CP_ACP, 0, c, units, piece, sizeof piece, nullptr, nullptr);
        // One byte stays free for the terminator: with bytes 4 and used 2, a two-byte character
        // gives 4 > 3 and ends the loop.
        if (n <= 0 || used + n > bytes - 1) {
            break;
        }
        std::memcpy(out + used, piece, static_cast<std::size_t>(n));
        used += n;
        c += units;
    }
    out[used] = 0;
}

}  // namespace nt_detail
