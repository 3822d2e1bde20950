/*
 * Runs the converters on buffers of exact size and checks each result's end, terminator or length
 * before returning it as a string. The fake directory is one value shared by all callers:
 * convert_in sets it and then converts, and it stays in force until it is set again.
 */
#include "conversion_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

std::u16string fake_directory_value;

std::unique_ptr<char[]> exact_copy(const std::string &bytes)
{
    std::unique_ptr<char[]> copy(new char[bytes.size() + 1]);
    bytes.copy(copy.get(), bytes.size());
    copy[bytes.size()] = 0;
    return copy;
}

}  // namespace

std::u16string convert_path(const std::string &name, utf8_current_directory_fn current_directory)
{
    const auto input = exact_copy(name);
    std::unique_ptr<char16_t[]> output(new char16_t[UTF8_PATH_UNITS]);
    const char16_t *end = utf8_to_wide_path_in(output.get(), input.get(), current_directory);
    EXPECT_GE(end, output.get() + UTF8_PATH_PREFIX_UNITS);
    EXPECT_LT(end, output.get() + UTF8_PATH_UNITS);
    EXPECT_EQ(*end, 0);
    return std::u16string(output.get(), static_cast<std::size_t>(end - output.get()));
}

std::u16string convert_text(const std::string &text, std::size_t room)
{
    const auto input = exact_copy(text);
    std::unique_ptr<char16_t[]> output(new char16_t[room + 1]);
    EXPECT_EQ(utf8_to_wide(output.get(), input.get(), room), 1);
    const std::u16string result(output.get());
    EXPECT_LE(result.size(), room);
    // No UTF-8 byte yields more than one unit, as even four bytes give only a pair, and composing
    // shortens the text further.
    EXPECT_LE(result.size(), text.size());
    return result;
}

void set_fake_directory(const std::u16string &directory)
{
    fake_directory_value = directory;
}

std::uint32_t fake_directory(std::uint32_t length, char16_t *buffer) noexcept
{
    const auto size = static_cast<std::uint32_t>(fake_directory_value.size());
    // A short buffer is answered with the size needed, terminator included, and success with the
    // length without it: a directory of 3 units gives 4 for room 3, but 3 for room 4.
    if (size + 1 > length) {
        return size + 1;
    }
    fake_directory_value.copy(buffer, size);
    buffer[size] = 0;
    return size;
}

std::uint32_t no_directory(std::uint32_t, char16_t *) noexcept
{
    return 0;
}

std::u16string convert_in(const std::u16string &directory, const std::string &name)
{
    set_fake_directory(directory);
    return convert_path(name, fake_directory);
}
