// The group file's pre-check: whether a line can list a user at all, decided on the raw
// line before the server's word reader cuts it into words. Pure, so that it can be tested
// and fuzzed against a model of that reader.
#pragma once

#include <cstddef>

namespace movari {

// A member name is a stretch of one word, and the server's word reader only ever drops a
// backslash that stands before a backslash or before the word's own quote. So every stretch
// of the user name without backslashes and quotes appears in a line that lists the user,
// byte for byte: the longest such stretch is looked for first, and a line without it is
// passed over without being cut into words (the file is still read whole, line by line).
struct name_probe {
    const char *text;    // inside the user name the probe was made for
    std::size_t length;  // 0: the name has no such stretch, and no line is passed over
};

name_probe probe_for(const char *user);

// False only for a line that cannot list the probe's user.
bool may_list(const char *line, const name_probe &probe);

}  // namespace movari
