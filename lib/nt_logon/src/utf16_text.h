// Strict conversions between UTF-8 and UTF-16: the narrow text of the Linux operations (and
// of the tests' fake platform).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nt_detail {

// False for anything that is not well-formed UTF-8 (overlong forms, surrogates, values
// above U+10FFFF, stray or missing continuation bytes); nothing is replaced by a guess.
bool utf8_to_utf16(const char *text, std::size_t bytes, std::u16string &out);

// False for a lone surrogate.
bool utf16_to_utf8(const char16_t *text, std::size_t units, std::string &out);

// The same for zero-terminated text; NULL converts to nothing (false).
bool utf8_to_utf16(const char *text, std::u16string &out);
bool utf16_to_utf8(const char16_t *text, std::string &out);

// MultiByteToWideChar and WideCharToMultiByte with Windows' contracts over UTF-8: length -1
// for zero-terminated input (the terminator then counts), room 0 to ask for the size;
// 0 when the text does not convert or does not fit.
int multi_byte_to_wide_char(uint32_t code_page, uint32_t flags, const char *text, int bytes,
                            char16_t *wide, int units) noexcept;
int wide_char_to_multi_byte(uint32_t code_page, uint32_t flags, const char16_t *wide, int units,
                            char *text, int bytes, const char *default_char,
                            int *used_default) noexcept;

}  // namespace nt_detail
