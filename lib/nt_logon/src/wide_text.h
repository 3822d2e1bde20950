// Wide text helpers of the account library, and its conversions through the platform.
#pragma once

#include <cstddef>

namespace nt_detail {

std::size_t wide_length(const char16_t *text) noexcept;
bool wide_equal(const char16_t *a, const char16_t *b) noexcept;

// New copies from malloc, for the caller to release with nt_free; NULL for NULL or when
// memory runs out.
char16_t *wide_copy(const char16_t *text) noexcept;
char *narrow_copy(const char *text) noexcept;

// Copies at most max units of text into out (room for max + 1), never splitting a
// surrogate pair, and terminates it.
void wide_copy_cut(char16_t *out, const char16_t *text, std::size_t max) noexcept;

// Narrow text (the system's code page), terminator included, into units wide units.
// False when it does not fit or does not convert.
bool to_wide(const char *text, char16_t *out, int units) noexcept;

// Wide text into bytes narrow bytes, whole and exactly: false when it does not fit, does
// not convert, or would not read back as the same text (a character replaced by a default
// or a look-alike). For names, where a changed spelling could name another account.
bool to_narrow_exact(const char16_t *text, char *out, int bytes) noexcept;

// Wide text into bytes narrow bytes, cut after the last whole character that fits when it
// does not fit whole. For descriptive fields (home directory, full name).
void to_narrow_cut(const char16_t *text, char *out, int bytes) noexcept;

}  // namespace nt_detail
