// Helpers for the conversion tests: exact-size buffers (so that AddressSanitizer sees any
// read past the name's terminating zero or write past the output) and a stand-in for the
// current directory.
#pragma once

#include <cstddef>
#include <string>

#include "utf8_paths.h"

// Converts name with utf8_to_wide_path_in and returns the units up to the returned end,
// after checking that the end lies within the buffer and holds the terminator.
std::u16string convert_path(const std::string &name, utf8_current_directory_fn current_directory);

// Converts text with utf8_to_wide into a buffer of exactly room + 1 units.
std::u16string convert_text(const std::string &text, std::size_t room);

// A current directory for the path conversion that returns whatever was last given to
// set_fake_directory, with the contract of GetCurrentDirectoryW.
void set_fake_directory(const std::u16string &directory);
std::uint32_t fake_directory(std::uint32_t length, char16_t *buffer) noexcept;

// A current directory that cannot be had.
std::uint32_t no_directory(std::uint32_t length, char16_t *buffer) noexcept;

// The wide path that a name gives with the fake directory set to directory.
std::u16string convert_in(const std::u16string &directory, const std::string &name);
