// The group file's pre-check (see group_line_probe.hpp).
#include "group_line_probe.hpp"

#include <cstring>

movari::name_probe movari::probe_for(const char *user)
{
    name_probe best{user, 0};
    const char *start = user;
    for (const char *p = user;; ++p) {
        if (*p == '\\' || *p == '"' || *p == '\'' || *p == '\0') {
            // Strictly longer, so the first of equal stretches stays: for dom\bob, "dom" (3) is
            // kept over "bob" (3).
            if (static_cast<std::size_t>(p - start) > best.length) {
                best = {start, static_cast<std::size_t>(p - start)};
            }
            if (*p == '\0') {
                return best;
            }
            start = p + 1;
        }
    }
}

bool movari::may_list(const char *line, const name_probe &probe)
{
    if (probe.length == 0) {
        return true;
    }
    // Restarting one byte after each failed match finds overlapping starts, such as "aab" in
    // "aaab"; strncmp stops at the line's terminator, so a short tail is not overrun.
    for (const char *at = std::strchr(line, probe.text[0]); at != nullptr;
         at = std::strchr(at + 1, probe.text[0])) {
        if (std::strncmp(at, probe.text, probe.length) == 0) {
            return true;
        }
    }
    return false;
}
