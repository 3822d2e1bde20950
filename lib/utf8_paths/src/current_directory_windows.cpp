// The current directory on Windows.
#include "utf8_paths.h"

#include <cstdint>

#include <windows.h>

// The system writes straight into the caller's char16_t buffer, and its result, 0 on failure, is
// returned unchanged.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are WCHARs");

extern "C" std::uint32_t utf8_current_directory(std::uint32_t length, char16_t *buffer) noexcept
{
    return GetCurrentDirectoryW(length, reinterpret_cast<wchar_t *>(buffer));
}
