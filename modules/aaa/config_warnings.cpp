// Start-up warnings: mistakes in the module's sections that the server accepts and that only
// show later, as refused logins. Each names the file and line of the directive. Warnings
// only: the configuration starts as it did.
#include <cstdarg>
#include <cstring>

#include "ascii_case.hpp"
#include "auth_movari.h"
#include "config_sections.hpp"
#include "module_log.hpp"
#include "server_version.h"
#include "worker_access.hpp"

#include "apr_hash.h"
#include "apr_strings.h"
#include "http_log.h"

namespace {

using movari::config_section;

struct checker {
    apr_pool_t *pool;
    server_rec *server;
    const apr_array_header_t *sections;
    apr_hash_t *open_errors;  // path -> int: what the workers' open of the file gave

    const config_section &at(int i) const
    {
        return APR_ARRAY_IDX(sections, i, config_section);
    }

    void warn(const ap_directive_t *where, const char *format, ...) const
        __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        const char *text = apr_pvsprintf(pool, format, args);
        va_end(args);
        ap_log_error(APLOG_MARK, APLOG_WARNING, 0, server, "%s:%d: %s", where->filename,
                     where->line_num, text);
    }

    bool any_shared_secret() const
    {
        for (int i = 0; i < sections->nelts; ++i) {
            if (at(i).shared_secret != nullptr) {
                return true;
            }
        }
        return false;
    }

    bool sets_flag_on(const config_section &section, const char *name) const
    {
        bool on = false;
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            if (movari::is_directive(d, name)) {
                on = movari::ascii_iequal(movari::first_argument(pool, d), "On");
            }
        }
        return on;
    }

    // The record a section's requests get: its own when it uses the module's directives,
    // else the nearest enclosing one that does; -1 when the file alone cannot tell (a
    // <Location> takes whatever section matched before it).
    int record_of(int i) const
    {
        for (; i >= 0; i = at(i).enclosing) {
            if (at(i).module_directives) {
                return i;
            }
        }
        return -1;
    }

    // AuthType MLSO with no secret: tokens meet the missing-secret 500, and the challenge
    // offers Basic alone.
    void check_sign_on_secret(int i) const
    {
        const config_section &section = at(i);
        if (section.auth_type == nullptr ||
            !movari::ascii_iequal(movari::first_argument(pool, section.auth_type), "MLSO")) {
            return;
        }
        const int record = record_of(i);
        if (record >= 0 ? at(record).shared_secret != nullptr : any_shared_secret()) {
            return;
        }
        const bool basic_off = record >= 0 && sets_flag_on(at(record), "MovariAuthDisableBasic");
        warn(section.auth_type,
             "AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on "
             "token can be checked here (each is answered 500), %s",
             basic_off ? "and with MovariAuthDisableBasic On nobody can log in"
                       : "and browsers are asked for Basic passwords instead");
    }

    // Directives of the server's own Basic authentication, which this module does not read.
    // Where mod_auth_basic is loaded it may take the credentials first and decide alone.
    void check_stock_directives(const config_section &section, bool stock_basic) const
    {
        static const char *const stock[] = {"AuthUserFile", "AuthBasicProvider",
                                            "AuthBasicAuthoritative"};
        if (!section.module_directives || section.not_authoritative ||
            section.auth_type == nullptr) {
            return;
        }
        const char *type = movari::first_argument(pool, section.auth_type);
        if (!movari::ascii_iequal(type, "Basic") && !movari::ascii_iequal(type, "MLSO")) {
            return;
        }
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            for (const char *name : stock) {
                if (!movari::is_directive(d, name)) {
                    continue;
                }
                if (stock_basic) {
                    warn(d,
                         "%s belongs to mod_auth_basic, which is loaded and may take the Basic "
                         "credentials of this section instead of mod_auth_movari2: disable it "
                         "(a2dismod -f auth_basic) and use MovariAuthUserFile",
                         name);
                } else {
                    warn(d,
                         "%s does nothing here: mod_auth_movari2 authenticates this section, "
                         "with MovariAuthUserFile, MovariAuthGroupFile and MovariAuthPublicFile "
                         "as its files",
                         name);
                }
            }
        }
    }

    // Each file is tried once, however many sections name it: as root a try is a process.
    int open_error(const char *path, long uid, long gid) const
    {
        const auto *known =
            static_cast<const int *>(apr_hash_get(open_errors, path, APR_HASH_KEY_STRING));
        if (known != nullptr) {
            return *known;
        }
        auto *error = static_cast<int *>(apr_palloc(pool, sizeof(int)));
        *error = movari::open_error_as(path, uid, gid);
        apr_hash_set(open_errors, path, APR_HASH_KEY_STRING, error);
        return *error;
    }

    // The account files, opened as the workers will open them on every request.
    void check_account_files(const config_section &section, long uid, long gid,
                             const char *account) const
    {
        static const char *const files[] = {"MovariAuthUserFile", "MovariAuthGroupFile",
                                            "MovariAuthPublicFile"};
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            for (const char *name : files) {
                if (!movari::is_directive(d, name)) {
                    continue;
                }
                const char *path = ap_server_root_relative(pool, movari::first_argument(pool, d));
                const int error = path != nullptr ? open_error(path, uid, gid) : -1;
                if (error > 0) {
                    // A C library errno, also on Windows, where APR's own codes are the
                    // system's: the runtime names it (the server is single-threaded here).
                    warn(d, "%s %s cannot be read by the server's workers (user %s): %s", name,
                         path, account,
                         error == EBADF ? "not a regular file" : std::strerror(error));
                }
            }
        }
    }

    // Whether requests under longer also pass through shorter (a prefix that ends at a
    // path segment, as both servers match a <Location>).
    static bool covers(const char *shorter, const char *longer)
    {
        const std::size_t length = std::strlen(shorter);
        return length < std::strlen(longer) && std::strncmp(shorter, longer, length) == 0 &&
               (length == 0 || shorter[length - 1] == '/' || longer[length] == '/');
    }

    static bool is_plain_location(const config_section &section)
    {
        return section.module_directives && !section.pattern && section.enclosing < 0 &&
               movari::ascii_iequal(section.opening->directive, "<Location");
    }

    // The server merges <Location> sections in their order (the main server's before a
    // virtual host's) and the last record of this module wins: a later section for a
    // shorter path takes the longer one's paths too.
    void check_location_order(int later) const
    {
        const config_section &shorter = at(later);
        if (!is_plain_location(shorter)) {
            return;
        }
        for (int i = 0; i < sections->nelts; ++i) {
            const config_section &longer = at(i);
            const bool before =
                longer.virtual_host == shorter.virtual_host
                    ? i < later
                    : longer.virtual_host == nullptr && shorter.virtual_host != nullptr;
            if (before && is_plain_location(longer) && covers(shorter.path, longer.path)) {
                warn(shorter.opening,
                     "<Location %s> replaces the module settings of the earlier <Location %s> "
                     "(%s:%d) for every path under %s: the server applies <Location> sections "
                     "in the order of the configuration and the last one that matches wins, so "
                     "place <Location %s> after this one",
                     shorter.path, longer.path, longer.opening->filename, longer.opening->line_num,
                     longer.path, longer.path);
            }
        }
    }
};

}  // namespace

extern "C" void movari_check_configuration(apr_pool_t *pool, server_rec *s)
{
    try {
        const checker check{pool, s, movari::read_config_sections(pool, ap_conftree),
                            apr_hash_make(pool)};
        long uid = 0;
        long gid = 0;
        const char *account = movari_server_workers(&uid, &gid);
        const bool stock_basic = ap_find_linked_module("mod_auth_basic.c") != nullptr;
        for (int i = 0; i < check.sections->nelts; ++i) {
            check.check_sign_on_secret(i);
            check.check_stock_directives(check.at(i), stock_basic);
            check.check_account_files(check.at(i), uid, gid, account);
            check.check_location_order(i);
        }
    } catch (...) {
        // Nothing here throws; a check that cannot be made says nothing.
    }
}
