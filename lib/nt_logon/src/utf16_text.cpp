// Strict conversions between UTF-8 and UTF-16.
#include "utf16_text.h"

#include <cstdint>
#include <cstring>

namespace nt_detail {

namespace {

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

void put_utf8(std::uint32_t value, std::string &out) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

}  // namespace

bool utf8_to_utf16(const char *text, std::size_t bytes, std::u16string &out) {
    out.clear();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + bytes;
    while (p < end) {
        const unsigned char lead = *p;
        std::uint32_t value;
        std::size_t length;
        std::uint32_t least;
        if (lead < 0x80) {
            value = lead;
            length = 1;
            least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            value = lead & 0x1F;
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            value = lead & 0x0F;
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            value = lead & 0x07;
            length = 4;
            least = 0x10000;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (!continuation(p[i])) {
                return false;
            }
            value = (value << 6) | (p[i] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        if (value >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(value);
        }
        p += length;
    }
    return true;
}

bool utf16_to_utf8(const char16_t *text, std::size_t units, std::string &out) {
    out.clear();
    for (std::size_t i = 0; i < units; ++i) {
        std::uint32_t value = text[i];
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (i + 1 >= units || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
                return false;
            }
            value = 0x10000 + ((value - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            return false;
        }
        put_utf8(value, out);
    }
    return true;
}

bool utf8_to_utf16(const char *text, std::u16string &out) {
    return text != nullptr && utf8_to_utf16(text, std::strlen(text), out);
}

bool utf16_to_utf8(const char16_t *text, std::string &out) {
    if (text == nullptr) {
        return false;
    }
    std::size_t units = 0;
    while (text[units] != 0) {
        ++units;
    }
    return utf16_to_utf8(text, units, out);
}

int multi_byte_to_wide_char(uint32_t, uint32_t, const char *text, int bytes, char16_t *wide, int units) noexcept {
    try {
        if (text == nullptr || bytes < -1 || units < 0) {
            return 0;
        }
        const std::size_t length = bytes == -1 ? std::strlen(text) + 1 : static_cast<std::size_t>(bytes);
        std::u16string converted;
        if (!utf8_to_utf16(text, length, converted) || converted.size() > static_cast<std::size_t>(INT32_MAX)) {
            return 0;
        }
        const int needed = static_cast<int>(converted.size());
        if (units == 0) {
            return needed;
        }
        if (wide == nullptr || needed > units) {
            return 0;
        }
        std::memcpy(wide, converted.data(), converted.size() * sizeof(char16_t));
        return needed;
    } catch (...) {
        return 0;
    }
}

int wide_char_to_multi_byte(uint32_t, uint32_t, const char16_t *wide, int units, char *text, int bytes,
                            const char *, int *used_default) noexcept {
    try {
        if (used_default != nullptr) {
            *used_default = 0;  // nothing is ever replaced: what has no UTF-8 form fails
        }
        if (wide == nullptr || units < -1 || bytes < 0) {
            return 0;
        }
        std::size_t length = 0;
        if (units == -1) {
            while (wide[length] != 0) {
                ++length;
            }
            ++length;
        } else {
            length = static_cast<std::size_t>(units);
        }
        std::string converted;
        if (!utf16_to_utf8(wide, length, converted) || converted.size() > static_cast<std::size_t>(INT32_MAX)) {
            return 0;
        }
        const int needed = static_cast<int>(converted.size());
        if (bytes == 0) {
            return needed;
        }
        if (text == nullptr || needed > bytes) {
            return 0;
        }
        std::memcpy(text, converted.data(), converted.size());
        return needed;
    } catch (...) {
        return 0;
    }
}

}  // namespace nt_detail
