// The user password file: "name:hash[:anything]" lines, read once per change of the file.
#pragma once

#include "httpd.h"

namespace movari {

// The stored hash of the first line whose name is user exactly (empty when that line has
// none); null when no line names the user or the file cannot be opened (which is logged,
// and also said by *unreadable when given).
// When no line names the user, stand_in (when given) receives a hash of the kind and cost
// of the file's costliest one that no password matches (hash_cost.hpp), or null when the
// file holds no hash: a name the file does not hold is checked against it, so that its
// refusal takes as long as a wrong password's.
char *user_file_lookup_hash(request_rec *r, const char *user, const char *path,
                            const char **stand_in = nullptr, bool *unreadable = nullptr);

// When a line names name without regard to ASCII letter case, rewrites name in place into
// the file's spelling and returns it; else null, name unchanged.
char *user_file_canonical_name(request_rec *r, char *name, const char *path);

}  // namespace movari
