// The POSIX form of a converted path: UTF-8 bytes with "/" between segments.
#pragma once

#include <cstddef>

namespace utf8_paths_detail {

// Enough bytes for the path part of any converted path and a terminating zero byte.
constexpr std::size_t posix_path_bytes = 3 * 1275 + 1;

// Encodes the units from begin to end as UTF-8 into out (posix_path_bytes), writing "\"
// as "/", and terminates it. A surrogate pair becomes one four-byte character; a lone
// surrogate is written as its three-byte form, so any unit string has a spelling.
void posix_path_from_units(const char16_t *begin, const char16_t *end, char *out);

}  // namespace utf8_paths_detail
