// libFuzzer target for the account library's strict UTF-8/UTF-16 codec (the narrow text of
// the Linux logon and account lookups). Input: a room byte for the Windows-style calls, then
// the text, read once as UTF-8 bytes and once as little-endian UTF-16 units.
//
// Oracle: a reference codec written here from Unicode's table of well-formed UTF-8 byte
// sequences and the surrogate-pair rule. Valid text must give the same answer, anything
// else (overlong forms, surrogates, values above U+10FFFF, lone or reversed surrogates,
// stray or missing continuation bytes) a refusal; and a name converts back into exactly
// itself, so that no spelling turns into another account's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "utf16_text.h"

namespace {

// Unicode's Table 3-7: the second byte's range after each lead byte; every later byte is
// 80..BF.
struct lead_rule {
    unsigned length;
    unsigned char second_low;
    unsigned char second_high;
};

std::optional<lead_rule> rule_for(unsigned char lead)
{
    if (lead <= 0x7F) {
        return lead_rule{1, 0, 0};
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return lead_rule{2, 0x80, 0xBF};
    }
    if (lead == 0xE0) {
        return lead_rule{3, 0xA0, 0xBF};
    }
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
        return lead_rule{3, 0x80, 0xBF};
    }
    if (lead == 0xED) {
        return lead_rule{3, 0x80, 0x9F};
    }
    if (lead == 0xF0) {
        return lead_rule{4, 0x90, 0xBF};
    }
    if (lead >= 0xF1 && lead <= 0xF3) {
        return lead_rule{4, 0x80, 0xBF};
    }
    if (lead == 0xF4) {
        return lead_rule{4, 0x80, 0x8F};
    }
    return std::nullopt;
}

// The code points of well-formed UTF-8, or nothing.
std::optional<std::vector<std::uint32_t>> reference_utf8(const std::string &bytes)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const std::optional<lead_rule> rule = rule_for(lead);
        if (!rule || i + rule->length > bytes.size()) {
            return std::nullopt;
        }
        static const unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        std::uint32_t point = lead & lead_bits[rule->length];
        for (unsigned k = 1; k < rule->length; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[i + k]);
            const unsigned char low = k == 1 ? rule->second_low : 0x80;
            const unsigned char high = k == 1 ? rule->second_high : 0xBF;
            if (byte < low || byte > high) {
                return std::nullopt;
            }
            point = (point << 6) | (byte & 0x3Fu);
        }
        points.push_back(point);
        i += rule->length;
    }
    return points;
}

// The code points of UTF-16 whose every surrogate is a high one followed by a low one.
std::optional<std::vector<std::uint32_t>> reference_utf16(const std::u16string &units)
{
    std::vector<std::uint32_t> points;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint32_t unit = units[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) {
                return std::nullopt;
            }
            points.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            points.push_back(unit);
        }
    }
    return points;
}

std::u16string to_units(const std::vector<std::uint32_t> &points)
{
    std::u16string units;
    for (const std::uint32_t p : points) {
        if (p >= 0x10000) {
            units += static_cast<char16_t>(0xD800 + ((p - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((p - 0x10000) & 0x3FF));
        } else {
            units += static_cast<char16_t>(p);
        }
    }
    return units;
}

std::string to_bytes(const std::vector<std::uint32_t> &points)
{
    std::string bytes;
    for (const std::uint32_t p : points) {
        if (p < 0x80) {
            bytes += static_cast<char>(p);
        } else if (p < 0x800) {
            bytes += static_cast<char>(0xC0 | (p >> 6));
            bytes += static_cast<char>(0x80 | (p & 0x3F));
        } else if (p < 0x10000) {
            bytes += static_cast<char>(0xE0 | (p >> 12));
            bytes += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (p & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (p >> 18));
            bytes += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (p & 0x3F));
        }
    }
    return bytes;
}

// MultiByteToWideChar's contract on the text up to its first NUL, terminator included:
// room 0 asks for the units; text that does not convert or does not fit gives 0.
void check_multi_byte_to_wide_char(const std::string &bytes, int room)
{
    const std::string name = bytes.substr(0, bytes.find('\0'));
    const auto points = reference_utf8(name);
    const std::u16string expected = points ? to_units(*points) + u'\0' : std::u16string();
    const int needed = static_cast<int>(expected.size());
    fuzz::check(nt_detail::multi_byte_to_wide_char(0, 0, name.c_str(), -1, nullptr, 0) == needed,
                "MultiByteToWideChar: room 0 asks for the units, terminator included");
    std::unique_ptr<char16_t[]> out(new char16_t[static_cast<std::size_t>(room)]);
    const int written = nt_detail::multi_byte_to_wide_char(0, 0, name.c_str(), -1, out.get(), room);
    if (room == 0) {
        fuzz::check(written == needed, "MultiByteToWideChar: room 0 asks, whatever the buffer");
    } else if (room < needed || needed == 0) {
        fuzz::check(written == 0, "MultiByteToWideChar: text that does not convert or fit gives 0");
    } else {
        fuzz::check(written == needed &&
                        std::u16string(out.get(), static_cast<std::size_t>(written)) == expected,
                    "MultiByteToWideChar: text that fits is copied with its terminator");
    }
}

void check_from_utf8(const std::string &bytes, int room)
{
    check_multi_byte_to_wide_char(bytes, room);
    const auto points = reference_utf8(bytes);
    std::u16string wide;
    const bool converted = nt_detail::utf8_to_utf16(bytes.data(), bytes.size(), wide);
    fuzz::check(converted == points.has_value(), "UTF-8 converts exactly when it is well formed");
    if (!converted) {
        return;
    }
    fuzz::check(wide == to_units(*points), "UTF-8 gives the reference's UTF-16");
    std::string back;
    fuzz::check(nt_detail::utf16_to_utf8(wide.data(), wide.size(), back) && back == bytes,
                "UTF-8 comes back byte for byte");
}

// WideCharToMultiByte's contract likewise, and no character is ever replaced by a default.
void check_wide_char_to_multi_byte(const std::u16string &units, int room)
{
    const std::u16string name = units.substr(0, units.find(u'\0'));
    const auto points = reference_utf16(name);
    const std::string expected = points ? to_bytes(*points) + '\0' : std::string();
    const int needed = static_cast<int>(expected.size());
    int used_default = 7;
    fuzz::check(
        nt_detail::wide_char_to_multi_byte(0, 0, name.c_str(), -1, nullptr, 0, nullptr,
                                           &used_default) == needed &&
            used_default == 0,
        "WideCharToMultiByte: room 0 asks for the bytes, terminator included; nothing replaced");
    std::unique_ptr<char[]> out(new char[static_cast<std::size_t>(room)]);
    const int written = nt_detail::wide_char_to_multi_byte(0, 0, name.c_str(), -1, out.get(), room,
                                                           nullptr, nullptr);
    if (room == 0) {
        fuzz::check(written == needed, "WideCharToMultiByte: room 0 asks, whatever the buffer");
    } else if (room < needed || needed == 0) {
        fuzz::check(written == 0, "WideCharToMultiByte: text that does not convert or fit gives 0");
    } else {
        fuzz::check(written == needed &&
                        std::string(out.get(), static_cast<std::size_t>(written)) == expected,
                    "WideCharToMultiByte: text that fits is copied with its terminator");
    }
}

void check_from_utf16(const std::u16string &units, int room)
{
    check_wide_char_to_multi_byte(units, room);
    const auto points = reference_utf16(units);
    std::string narrow;
    const bool converted = nt_detail::utf16_to_utf8(units.data(), units.size(), narrow);
    fuzz::check(converted == points.has_value(),
                "UTF-16 converts exactly when its surrogates pair up");
    if (!converted) {
        return;
    }
    fuzz::check(narrow == to_bytes(*points), "UTF-16 gives the reference's UTF-8");
    std::u16string back;
    fuzz::check(nt_detail::utf8_to_utf16(narrow.data(), narrow.size(), back) && back == units,
                "UTF-16 comes back unit for unit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const int room = data[0];
    const std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
    check_from_utf8(bytes, room);

    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    check_from_utf16(units, room);
    return 0;
}
