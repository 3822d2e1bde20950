// libFuzzer target for the UTF-8 name conversions. The first input byte picks a current
// directory (and the room of the plain conversion); the rest, up to any zero byte, is the
// name. Name and outputs live in heap blocks of exactly their size, so AddressSanitizer
// reports any read past the terminating zero and any write past the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "utf8_paths.h"

namespace {

const std::u16string directories[] = {
    u"",  // none: the conversion gets no current directory
    uR"(C:\server)",
    uR"(C:\)",
    uR"(\\?\C:\server)",
    uR"(\\?\)",
    uR"(\)",
    uR"(C:\)" + std::u16string(1271, u'd'),  // the longest that is used
    uR"(C:\)" + std::u16string(1272, u'd'),  // one unit too long
};
constexpr std::size_t directory_count = sizeof directories / sizeof directories[0];

const std::u16string *current = &directories[0];

std::uint32_t chosen_directory(std::uint32_t length, char16_t *buffer) noexcept
{
    const auto size = static_cast<std::uint32_t>(current->size());
    if (size + 1 > length) {
        return size + 1;
    }
    std::memcpy(buffer, current->data(), size * sizeof(char16_t));
    buffer[size] = 0;
    return size;
}

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void check_path(const char *name)
{
    std::unique_ptr<char16_t[]> output(new char16_t[UTF8_PATH_UNITS]);
    char16_t *begin = output.get();
    const char16_t *end = utf8_to_wide_path_in(begin, name, chosen_directory);
    check(end >= begin + UTF8_PATH_PREFIX_UNITS && end < begin + UTF8_PATH_UNITS && *end == 0);
    check(begin[0] == u'\\' && begin[1] == u'\\' && begin[2] == u'?' && begin[3] == u'\\');
    for (const char16_t *p = begin; p != end; ++p) {
        check(*p != 0 && *p != u'/');
    }
    // A current directory in long-path form gives up its own prefix: for an ASCII name
    // that brings no "?" of its own, the prefix's is the only one in the output.
    bool plain = true;
    for (const char *c = name; *c != 0; ++c) {
        plain = plain && static_cast<unsigned char>(*c) < 0x80 && *c != '?';
    }
    if (plain) {
        for (const char16_t *p = begin + UTF8_PATH_PREFIX_UNITS; p != end; ++p) {
            check(*p != u'?');
        }
    }
}

void check_text(const char *text, std::size_t bytes, std::size_t room)
{
    std::unique_ptr<char16_t[]> output(new char16_t[room + 1]);
    check(utf8_to_wide(output.get(), text, room) == 1);
    std::size_t units = 0;
    while (output[units] != 0) {
        ++units;
        check(units <= room && units <= bytes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    current = &directories[data[0] % directory_count];
    const std::size_t room = data[0];
    const std::uint8_t *bytes = data + 1;
    const std::size_t length = strnlen(reinterpret_cast<const char *>(bytes), size - 1);
    std::unique_ptr<char[]> name(new char[length + 1]);
    std::memcpy(name.get(), bytes, length);
    name[length] = 0;

    check_path(name.get());
    check_text(name.get(), length, room);
    check_text(name.get(), length, length);
    return 0;
}
