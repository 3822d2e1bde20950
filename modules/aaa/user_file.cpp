// The user password file: "name:hash[:anything]" lines read through the server's
// configuration-file reader, anew on every call.
#include "account_files.h"

#include <cstring>

#include "module_support.hpp"

#include "http_config.h"

namespace {

// The configuration-file reader's line buffer: longer lines are the reader's business.
constexpr int line_room = 8192;

bool ascii_fold_equal(const char *a, const char *b, std::size_t length)
{
    auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c; };
    for (std::size_t i = 0; i < length; ++i) {
        if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

enum class name_match { exact, ascii_case_folded };

// Scans the file for the first account line whose name (the text before the first colon)
// matches. On a match, copies the line into line and returns the offset of the name's end
// (its colon or terminator); -1 when no line matches or the file cannot be opened. Names
// are compared in place, so that the lines that do not match cost no allocation.
long find_account_line(request_rec *r, const char *path, const char *name, name_match how, char (&line)[line_room])
{
    ap_configfile_t *file = nullptr;
    const apr_status_t status = ap_pcfg_openfile(&file, r->pool, path);
    if (status != APR_SUCCESS) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "Could not open password file: %s", path);
        return -1;
    }
    const std::size_t name_length = std::strlen(name);
    long found = -1;
    while (ap_cfg_getline(line, sizeof line, file) == 0) {
        if (line[0] == '#' || line[0] == '\0') {
            continue;
        }
        const std::size_t field_length = std::strcspn(line, ":");
        if (field_length != name_length) {
            continue;
        }
        const bool equal = how == name_match::exact ? std::memcmp(line, name, name_length) == 0
                                                    : ascii_fold_equal(line, name, name_length);
        if (equal) {
            found = static_cast<long>(field_length);
            break;
        }
    }
    ap_cfg_closefile(file);
    return found;
}

}  // namespace

extern "C" char *user_file_lookup_hash(request_rec *r, const char *user, const char *path)
{
    char line[line_room];
    const long name_end = find_account_line(r, path, user, name_match::exact, line);
    if (name_end < 0) {
        return nullptr;
    }
    // A run of colons separates name and hash; the hash ends at the next colon.
    const char *rest = line + name_end;
    while (*rest == ':') {
        ++rest;
    }
    return ap_getword(r->pool, &rest, ':');
}

extern "C" char *user_file_canonical_name(request_rec *r, char *name, const char *path)
{
    char line[line_room];
    const long name_end = find_account_line(r, path, name, name_match::ascii_case_folded, line);
    if (name_end < 0) {
        return nullptr;
    }
    // Folding maps each byte to one byte: the file's spelling has exactly the name's length.
    std::memcpy(name, line, static_cast<std::size_t>(name_end));
    return name;
}
