// The user password file: "name:hash[:anything]" lines read through the server's
// configuration-file reader, anew on every call.
#include "user_file.hpp"

#include <cstring>

#include "ascii_case.hpp"
#include "account_file_lines.hpp"
#include "hash_cost.hpp"
#include "module_log.hpp"

#include "apr_strings.h"
#include "http_config.h"

namespace {

enum class name_match { exact, ascii_case_folded };

// Where a line's hash begins: after the name's end and a run of colons. It ends at the next
// colon.
const char *hash_start(const char *after_name)
{
    while (*after_name == ':') {
        ++after_name;
    }
    return after_name;
}

// Scans the file for the first account line whose name (the text before the first colon)
// matches. On a match, copies the line into line and returns the offset of the name's end
// (its colon or terminator); -1 when no line matches, -2 when the file cannot be opened.
// Names are compared in the line, so that the lines that do not match cost no allocation.
// Every account line read before a match is shown to costliest, when given.
long find_account_line(request_rec *r, const char *path, const char *name, name_match how,
                       char (&line)[movari::account_line_room],
                       movari::costliest_hash *costliest = nullptr)
{
    ap_configfile_t *file = nullptr;
    const apr_status_t status = movari::open_account_lines(file, r->pool, path);
    if (status != APR_SUCCESS) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "Could not open password file: %s", path);
        return -2;
    }
    const std::size_t name_length = std::strlen(name);
    long found = -1;
    movari::for_each_account_line(r->pool, file, "user file", path, [&](const char *text) {
        if (text[0] == '#' || text[0] == '\0') {
            return true;
        }
        const std::size_t field_length = std::strcspn(text, ":");
        if (costliest != nullptr) {
            movari::consider_hash(*costliest, hash_start(text + field_length));
        }
        if (field_length != name_length) {
            return true;
        }
        const bool equal = how == name_match::exact
                               ? std::memcmp(text, name, name_length) == 0
                               : movari::ascii_iequal_n(text, name, name_length);
        if (!equal) {
            return true;
        }
        std::strcpy(line, text);
        found = static_cast<long>(field_length);
        return false;
    });
    ap_cfg_closefile(file);
    return found;
}

}  // namespace

char *movari::user_file_lookup_hash(request_rec *r, const char *user, const char *path,
                                    const char **stand_in, bool *unreadable)
{
    char line[movari::account_line_room];
    costliest_hash costliest;
    const long name_end = find_account_line(r, path, user, name_match::exact, line,
                                            stand_in != nullptr ? &costliest : nullptr);
    if (unreadable != nullptr) {
        *unreadable = name_end == -2;
    }
    if (name_end < 0) {
        if (stand_in != nullptr) {
            *stand_in = stand_in_hash(r->pool, costliest);
        }
        return nullptr;
    }
    const char *hash = hash_start(line + name_end);
    return apr_pstrmemdup(r->pool, hash, std::strcspn(hash, ":"));
}

char *movari::user_file_canonical_name(request_rec *r, char *name, const char *path)
{
    char line[movari::account_line_room];
    const long name_end = find_account_line(r, path, name, name_match::ascii_case_folded, line);
    if (name_end < 0) {
        return nullptr;
    }
    // Folding maps each byte to one byte: the file's spelling has exactly the name's length.
    std::memcpy(name, line, static_cast<std::size_t>(name_end));
    return name;
}
