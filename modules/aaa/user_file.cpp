// The user password file: "name:hash[:anything]" lines read through the server's
// configuration-file reader. A reading of the whole file is kept while the file is
// unchanged (account_file_cache.hpp); a file that may not be kept is scanned on every call.
#include "user_file.hpp"

#include <cstring>
#include <memory>
#include <new>

#include "account_file_cache.hpp"
#include "ascii_case.hpp"
#include "account_file_lines.hpp"
#include "hash_cost.hpp"
#include "module_log.hpp"
#include "user_file_index.hpp"

#include "apr_strings.h"
#include "http_config.h"

namespace {

constexpr const char *kind_name = "user file";

enum class name_match { exact, ascii_case_folded };

// What a lookup found: the first matching line's name (valid while the lookup runs: in the
// request's pool or in the kept reading) and its hash (in the request's pool); null name
// when no line matches. On a miss, stand_in is the stand-in for the file's costliest hash
// when one was asked for (null when the file holds none), and unreadable says that the
// file could not be opened.
struct account_line {
    const char *name = nullptr;
    const char *hash = nullptr;
    const char *stand_in = nullptr;
    bool unreadable = false;
};

// Scans the open file for the first account line whose name (the text before the first
// colon) matches. Names are compared in the line, so that the lines that do not match cost
// no allocation. Every account line read before a match is shown to costliest, when given.
account_line scan_account_lines(request_rec *r, ap_configfile_t *file, const char *path,
                                const char *name, name_match how, movari::costliest_hash *costliest)
{
    const std::size_t name_length = std::strlen(name);
    account_line found;
    movari::for_each_account_line(r->pool, file, kind_name, path, [&](const char *text) {
        if (text[0] == '#' || text[0] == '\0') {
            return true;
        }
        const std::size_t field_length = std::strcspn(text, ":");
        if (costliest != nullptr) {
            movari::consider_hash(*costliest, movari::hash_start(text + field_length));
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
        const char *hash = movari::hash_start(text + field_length);
        found.name = apr_pstrmemdup(r->pool, text, field_length);
        found.hash = apr_pstrmemdup(r->pool, hash, std::strcspn(hash, ":"));
        return false;
    });
    if (found.name == nullptr && costliest != nullptr) {
        found.stand_in = movari::stand_in_hash(r->pool, *costliest);
    }
    return found;
}

// The answer of a reading, with the long lines that a scan to the same line reports. A miss
// passes every account line, as a scan does: its stand-in is that of the whole file.
account_line answer_from(request_rec *r, const char *path, const movari::user_file_index &index,
                         const char *name, name_match how, bool want_stand_in)
{
    const movari::user_line line = how == name_match::exact ? movari::find_user_exactly(index, name)
                                                            : movari::find_user_folded(index, name);
    for (std::size_t i = 0; i < line.long_lines_passed; ++i) {
        movari::log_long_account_line(r->pool, kind_name, path, index.long_lines[i].number);
    }
    account_line found;
    if (line.name != nullptr) {
        found.name = line.name;  // the reading's: the caller copies what it keeps
        found.hash = apr_pstrdup(r->pool, line.hash);
    } else if (want_stand_in) {
        found.stand_in = movari::stand_in_hash(r->pool, index.costliest);
    }
    return found;
}

// The whole open file as a reading; null when memory runs out.
std::shared_ptr<movari::user_file_index> read_index(ap_configfile_t *file, const char *path,
                                                    const movari::file_stamp &stamp, bool &complete)
{
    try {
        auto index = std::make_shared<movari::user_file_index>();
        index->stamp = stamp;
        index->stat_path = movari::path_copy(path);
        index->text.reserve(stamp.size + 64);  // the kept text is about the file's size
        complete = movari::read_account_lines(
            file,
            [](const char *line, void *into) {
                movari::add_user_line(*static_cast<movari::user_file_index *>(into), line);
            },
            [](unsigned number, void *into) {
                movari::add_long_user_line(*static_cast<movari::user_file_index *>(into), number);
            },
            index.get());
        movari::finish_user_index(*index);
        index->bytes = sizeof *index + index->text.capacity() + index->names.bytes() +
                       index->long_lines.capacity() * sizeof(movari::long_line) +
                       index->stat_path.capacity();
        return index;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// The first account line whose name matches: from the reading kept of the file, from a
// reading made now and kept, or by a scan as the file is read. A file that cannot be opened
// is logged on every call and holds no one. want_stand_in: a miss answers a stand-in hash.
template <typename Use>
void look_up(request_rec *r, const char *path, const char *name, name_match how, bool want_stand_in,
             Use &&use)
{
    using movari::account_file_kind;
    if (const auto kept = movari::find_reading(account_file_kind::user, path)) {
        use(answer_from(r, path, static_cast<const movari::user_file_index &>(*kept), name, how,
                        want_stand_in));
        return;
    }
    const std::int64_t read_started = movari::clock_now_ns();
    ap_configfile_t *file = nullptr;
    const apr_status_t status = movari::open_account_lines(file, r->pool, path);
    if (status != APR_SUCCESS) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, status, r, "Could not open password file: %s", path);
        movari::forget_reading(account_file_kind::user, path);
        account_line none;
        none.unreadable = true;
        use(none);
        return;
    }
    movari::reading_turn turn;
    movari::file_stamp stamp{};
    movari::take_reading_turn(turn, account_file_kind::user, path,
                              movari::account_lines_descriptor(file), read_started, stamp);
    if (turn.granted) {
        bool complete = false;
        if (const auto index = read_index(file, path, stamp, complete)) {
            ap_cfg_closefile(file);
            if (complete) {
                movari::keep_reading(turn, index);
            }
            use(answer_from(r, path, *index, name, how, want_stand_in));
            return;
        }
        ap_cfg_closefile(file);
        file = nullptr;
        if (movari::open_account_lines(file, r->pool, path) != APR_SUCCESS) {
            account_line none;  // out of memory, and the file gone meanwhile
            none.unreadable = true;
            use(none);
            return;
        }
    }
    movari::costliest_hash costliest;
    use(scan_account_lines(r, file, path, name, how, want_stand_in ? &costliest : nullptr));
    ap_cfg_closefile(file);
}

}  // namespace

char *movari::user_file_lookup_hash(request_rec *r, const char *user, const char *path,
                                    const char **stand_in, bool *unreadable)
{
    char *hash = nullptr;
    look_up(r, path, user, name_match::exact, stand_in != nullptr, [&](const account_line &line) {
        hash = const_cast<char *>(line.hash);
        if (hash == nullptr && stand_in != nullptr) {
            *stand_in = line.stand_in;
        }
        if (unreadable != nullptr) {
            *unreadable = line.unreadable;
        }
    });
    return hash;
}

char *movari::user_file_canonical_name(request_rec *r, char *name, const char *path)
{
    bool found = false;
    look_up(r, path, name, name_match::ascii_case_folded, false, [&](const account_line &line) {
        if (line.name != nullptr) {
            // Folding maps each byte to one byte: the file's spelling has the name's length.
            std::memcpy(name, line.name, std::strlen(name));
            found = true;
        }
    });
    return found ? name : nullptr;
}
