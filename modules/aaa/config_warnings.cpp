// Start-up warnings: mistakes in the module's sections that the server accepts and that only
// show later, as refused logins. Each names the file and line of the directive. Warnings
// only: the configuration starts as it did.
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ascii_case.hpp"
#include "auth_movari.h"
#include "config_sections.hpp"
#include "module_log.hpp"
#include "nt_logon_service.h"
#include "server_edge.h"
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

    // A warning about another file than the server's configuration (line 0: the file).
    void warn_at(const char *file, unsigned line, const char *format, ...) const
        __attribute__((format(printf, 4, 5)))
    {
        va_list args;
        va_start(args, format);
        const char *text = apr_pvsprintf(pool, format, args);
        va_end(args);
        if (line == 0) {
            ap_log_error(APLOG_MARK, APLOG_WARNING, 0, server, "%s: %s", file, text);
        } else {
            ap_log_error(APLOG_MARK, APLOG_WARNING, 0, server, "%s:%u: %s", file, line, text);
        }
    }

    // The last of the section's own directives of that name, if any.
    const ap_directive_t *own(const config_section &section, const char *name) const
    {
        const ap_directive_t *last = nullptr;
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            if (movari::is_directive(d, name)) {
                last = d;
            }
        }
        return last;
    }

    bool anywhere(const char *name) const
    {
        for (int i = 0; i < sections->nelts; ++i) {
            if (own(at(i), name) != nullptr) {
                return true;
            }
        }
        return false;
    }

    bool sets_flag_on(const config_section &section, const char *name) const
    {
        const ap_directive_t *d = own(section, name);
        return d != nullptr && movari::ascii_iequal(movari::first_argument(pool, d), "On");
    }

    // The record a section's requests get (see movari::section_record); -1 when the files
    // alone cannot tell.
    int record_of(int i) const
    {
        return movari::section_record(sections, i);
    }

    // Whether the module's record for section i sets the directive. Where the files cannot
    // tell which record applies (see record_of), any section that sets it may be the one.
    bool record_sets(int i, const char *name) const
    {
        const int record = record_of(i);
        return record >= 0 ? own(at(record), name) != nullptr : anywhere(name);
    }

    // The AuthType the section's requests get (see movari::section_auth_type).
    const ap_directive_t *auth_type_of(int i) const
    {
        return movari::section_auth_type(sections, i);
    }

    bool is_auth_type(const ap_directive_t *type, const char *name) const
    {
        return type != nullptr && movari::ascii_iequal(movari::first_argument(pool, type), name);
    }

    // AuthType MLSO with no secret: tokens meet the missing-secret 500, and the challenge
    // offers Basic alone. A nested section with a record of its own needs its own secret.
    void check_sign_on_secret(int i) const
    {
        const config_section &section = at(i);
        const ap_directive_t *type = auth_type_of(i);
        const bool inherited = section.auth_type == nullptr;
        if (!is_auth_type(type, "MLSO") || (inherited && !section.module_directives) ||
            record_sets(i, "MovariAuthSharedSecret")) {
            return;
        }
        const int record = record_of(i);
        const bool basic_off = record >= 0 && sets_flag_on(at(record), "MovariAuthDisableBasic");
        const char *consequence = basic_off ? "and with MovariAuthDisableBasic On nobody can log in"
                                            : "and browsers are asked for Basic passwords instead";
        if (inherited) {
            warn(section.opening,
                 "AuthType MLSO (from %s:%d) without a MovariAuthSharedSecret for this "
                 "section, whose module settings are its own: no sign-on token can be checked "
                 "here (each is answered 500), %s",
                 type->filename, type->line_num, consequence);
            return;
        }
        warn(type,
             "AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on "
             "token can be checked here (each is answered 500), %s",
             consequence);
    }

    // A negative tolerance is accepted (the server's integer setter takes it) and leaves
    // no time at which a token could match.
    void check_time_tolerance(const config_section &section) const
    {
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            if (!movari::is_directive(d, "MovariAuthTimeTolerance")) {
                continue;
            }
            const char *value = movari::first_argument(pool, d);
            if (std::strtoll(value, nullptr, 10) < 0) {
                warn(d,
                     "MovariAuthTimeTolerance %s is below 0: no sign-on token is accepted where "
                     "this section applies",
                     value);
            }
        }
    }

    // Whether the section or one it stands in names a group file of the server's own
    // modules (2.2's mod_authz_groupfile decides what this module leaves undecided).
    bool stock_group_file(int i) const
    {
        for (; i >= 0; i = at(i).parent) {
            if (own(at(i), "AuthGroupFile") != nullptr ||
                own(at(i), "AuthDBMGroupFile") != nullptr) {
                return true;
            }
        }
        return false;
    }

    // "Require group" with no group file: no group is ever found, and the line leaves the
    // request undecided at once, even where a later line would grant.
    void check_group_lines(int i) const
    {
        const config_section &section = at(i);
        for (int k = 0; k < section.directives->nelts; ++k) {
            const auto *d = APR_ARRAY_IDX(section.directives, k, const ap_directive_t *);
            if (!movari::is_directive(d, "Require") ||
                std::strcmp(movari::first_argument(pool, d), "group") != 0 ||
                record_sets(i, "MovariAuthGroupFile") || stock_group_file(i)) {
                continue;
            }
            warn(d, "Require group without a MovariAuthGroupFile for this section: the module "
                    "finds no group, and leaves every request that reaches this line to other "
                    "modules (500 when none decides), even where a later line would grant");
        }
    }

    // Directives of the server's own authentication, which this module does not read.
    // Where mod_auth_basic is loaded it takes the Basic credentials first and decides alone;
    // where it is not, this module authenticates every Basic section, whoever it was written
    // for, so the users of the stock files are locked out and the system's accounts let in.
    void check_stock_directives(int i, bool stock_basic) const
    {
        struct stock_directive {
            const char *name;
            const char *counterpart;
            bool basic;  // mod_auth_basic's own, or its file provider's
        };
        static const stock_directive stock[] = {
            {"AuthUserFile", "MovariAuthUserFile", true},
            {"AuthBasicProvider", "MovariAuthUserFile", true},
            {"AuthBasicAuthoritative", "MovariAuthAuthoritative", true},
            {"AuthDBMUserFile", "MovariAuthUserFile (an htpasswd-style file)", false},
            {"AuthDBDUserPWQuery", "MovariAuthUserFile (an htpasswd-style file)", false},
            {"AuthGroupFile", "MovariAuthGroupFile", false},
            {"AuthDBMGroupFile", "MovariAuthGroupFile (a text file)", false},
            {"AuthLDAPURL", "the system logon, the server joined to the directory's domain", false},
            {"AuthzUserAuthoritative", "MovariAuthAuthoritative", false},
            {"AuthzGroupFileAuthoritative", "MovariAuthAuthoritative", false},
        };
        const config_section &section = at(i);
        const ap_directive_t *auth_type = auth_type_of(i);
        if (!is_auth_type(auth_type, "Basic") && !is_auth_type(auth_type, "MLSO")) {
            return;
        }
        if (stock_basic && (!section.module_directives || section.not_authoritative)) {
            return;
        }
        for (int k = 0; k < section.directives->nelts; ++k) {
            const auto *d = APR_ARRAY_IDX(section.directives, k, const ap_directive_t *);
            for (const stock_directive &known : stock) {
                if (!movari::is_directive(d, known.name)) {
                    continue;
                }
                if (stock_basic) {
                    if (known.basic) {
                        warn(d,
                             "%s belongs to mod_auth_basic, which is loaded and may take the "
                             "Basic credentials of this section instead of mod_auth_movari2: "
                             "disable it (a2dismod -f auth_basic) and use MovariAuthUserFile",
                             known.name);
                    }
                } else {
                    warn(d,
                         "%s is written for the server's own modules, but mod_auth_movari2 "
                         "authenticates this AuthType %s section (mod_auth_basic is not "
                         "loaded): its logins are checked against MovariAuthUserFile and the "
                         "system logon instead; the module's counterpart of %s is %s",
                         known.name, movari::first_argument(pool, auth_type), known.name,
                         known.counterpart);
                }
            }
        }
    }

    // Whether some section's Basic logins may reach the system logon.
    bool any_login_section() const
    {
        for (int i = 0; i < sections->nelts; ++i) {
            const ap_directive_t *type = auth_type_of(i);
            const int record = record_of(i);
            if ((is_auth_type(type, "Basic") || is_auth_type(type, "MLSO")) &&
                !(record >= 0 && sets_flag_off(at(record), "MovariAuthSystemLogon"))) {
                return true;
            }
        }
        return false;
    }

    // Whether the section turns off a flag that is on by default.
    bool sets_flag_off(const config_section &section, const char *name) const
    {
        return own(section, name) != nullptr && !sets_flag_on(section, name);
    }

    // A require line that only a logged-in user can pass.
    bool needs_login(const config_section &section) const
    {
        for (int i = 0; i < section.directives->nelts; ++i) {
            const auto *d = APR_ARRAY_IDX(section.directives, i, const ap_directive_t *);
            if (!movari::is_directive(d, "Require")) {
                continue;
            }
            const char *word = movari::first_argument(pool, d);
            if (std::strcmp(word, "valid-user") == 0 || std::strcmp(word, "user") == 0 ||
                std::strcmp(word, "group") == 0) {
                return true;
            }
        }
        return false;
    }

    // Whether requests under a section's record meet a require line that needs a login: in
    // the section, a section above it, or a section below it that takes its record.
    bool record_needs_login(int record) const
    {
        for (int i = record; i >= 0; i = at(i).parent) {
            if (needs_login(at(i))) {
                return true;
            }
        }
        for (int i = 0; i < sections->nelts; ++i) {
            if (i != record && record_of(i) == record && needs_login(at(i))) {
                return true;
            }
        }
        return false;
    }

    // MovariAuthSystemLogon Off where the user file cannot check a password either: every
    // Basic login there fails.
    void check_password_checks(int i) const
    {
        const config_section &section = at(i);
        if (!sets_flag_off(section, "MovariAuthSystemLogon") ||
            sets_flag_on(section, "MovariAuthDisableBasic") || !record_needs_login(i)) {
            return;
        }
        const char *why = nullptr;
        if (own(section, "MovariAuthUserFile") == nullptr) {
            why = "no MovariAuthUserFile in this section";
        } else if (sets_flag_off(section, "MovariAuthUseAuthFile") &&
                   sets_flag_on(section, "MovariADLumoraAdmin")) {
            // With MovariADLumoraAdmin Off, lumoradmin would keep the user file and log in.
            why = "MovariAuthUseAuthFile Off with MovariADLumoraAdmin On";
        } else {
            return;
        }
        warn(own(section, "MovariAuthSystemLogon"),
             "MovariAuthSystemLogon Off and %s: no password can be checked here, so nobody can "
             "log in with Basic credentials (only public users and sign-on tokens get in)",
             why);
    }

    // The system logon's own service (on Linux the PAM service file): a module that it
    // names and that is not installed refuses every logon, the right password too.
    void check_logon_service() const
    {
        if (!any_login_section()) {
            return;
        }
        nt_logon_service_gaps(
            [](const nt_service_gap *gap, void *context) {
                const auto &check = *static_cast<const checker *>(context);
                switch (gap->kind) {
                case NT_SERVICE_FILE_MISSING:
                    check.warn_at(gap->file, 0,
                                  "no such file: PAM checks every system logon with its service "
                                  "\"other\" instead of %s; install the module's service file "
                                  "there (lib/nt_logon/pam/%s in its source)",
                                  gap->service, gap->service);
                    break;
                case NT_SERVICE_INCLUDE_MISSING:
                    check.warn_at(gap->file, gap->line,
                                  "the system logon's PAM service %s includes %s, which does "
                                  "not exist (no %s): PAM refuses every system logon",
                                  gap->service, gap->name, gap->path);
                    break;
                case NT_SERVICE_MODULE_MISSING:
                    check.warn_at(
                        gap->file, gap->line,
                        "%s, which the system logon's PAM service %s names, is not installed "
                        "(no %s): every system logon is refused as \"logon service or module "
                        "missing\"; install %s, or name the modules of your account service "
                        "in that file",
                        gap->name, gap->service, gap->path,
                        gap->package != nullptr ? gap->package : "the package that brings it");
                    break;
                }
            },
            const_cast<void *>(static_cast<const void *>(this)));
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

    const char *open_error_text(int error) const
    {
        if (error == EISDIR) {
            return "is a directory";
        }
        if (error == EBADF) {
            return "not a regular file";
        }
        // A C library errno, also on Windows, where APR's own codes are the system's: the
        // runtime names it (the server is single-threaded here).
        return apr_pstrdup(pool, std::strerror(error));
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
                    warn(d, "%s %s cannot be read by the server's workers (user %s): %s", name,
                         path, account, open_error_text(error));
                }
            }
        }
    }

    // A later section for a shorter path takes the longer one's paths too (see
    // movari::location_replaces).
    void check_location_order(int later) const
    {
        const config_section &shorter = at(later);
        for (int i = 0; i < sections->nelts; ++i) {
            const config_section &longer = at(i);
            if (movari::location_replaces(sections, later, i)) {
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

// The one line that says the warnings stopped short: what they were doing (and at which
// section), and why.
void log_stop(server_rec *s, const char *step, const ap_directive_t *where, const char *why)
{
    if (where != nullptr) {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, s,
                     "mod_auth_movari2: the start-up warnings stopped while %s at %s:%d: %s; the "
                     "server starts as configured, without the remaining warnings",
                     step, where->filename, where->line_num, why);
    } else {
        ap_log_error(APLOG_MARK, APLOG_ERR, 0, s,
                     "mod_auth_movari2: the start-up warnings stopped while %s: %s; the server "
                     "starts as configured, without the remaining warnings",
                     step, why);
    }
}

}  // namespace

extern "C" void movari_check_configuration(apr_pool_t *pool, server_rec *s)
{
    // What the warnings are doing, for the line that says why they stopped, should they.
    const char *step = "reading the configuration's sections";
    const ap_directive_t *where = nullptr;
    try {
        const checker check{pool, s, movari::read_config_sections(pool, ap_conftree),
                            apr_hash_make(pool)};
        step = "finding the workers' account";
        long uid = 0;
        long gid = 0;
        const char *account = movari_server_workers(&uid, &gid);
        const bool stock_basic = ap_find_linked_module("mod_auth_basic.c") != nullptr;
        step = "checking a section";
        for (int i = 0; i < check.sections->nelts; ++i) {
            where = check.at(i).opening;
            check.check_sign_on_secret(i);
            check.check_time_tolerance(check.at(i));
            check.check_group_lines(i);
            check.check_stock_directives(i, stock_basic);
            check.check_account_files(check.at(i), uid, gid, account);
            check.check_location_order(i);
            check.check_password_checks(i);
        }
        step = "checking the system logon's service";
        where = nullptr;
        check.check_logon_service();
    } catch (const std::exception &failure) {
        log_stop(s, step, where, failure.what());
    } catch (...) {
        log_stop(s, step, where, "an exception of an unknown kind");
    }
}
