// Names that may travel on: a user name ends up in headers (a proxied back end's
// X-Remote-User, the lmuser cookie) and log lines, where a control character would end or
// split them.
#pragma once

namespace movari {

// No byte below 0x20 and no DEL; a missing name (null) has none either.
inline bool is_printable_name(const char *name)
{
    if (name != nullptr) {
        for (const char *c = name; *c != '\0'; ++c) {
            const auto byte = static_cast<unsigned char>(*c);
            if (byte < 0x20 || byte == 0x7f) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace movari
