// The file-scan benchmark's handler. GET /scan?users=PATH&groups=PATH&user=NAME runs, in the
// request's thread, Google Benchmark over:
//   config_reader/...         the server's reader alone over the file (open, every line,
//                             close): the floor that any module reading the file pays;
//   user_file_lookup_hash     the exact-name lookup of a user at the end of the user file;
//   user_file_canonical_name  the case-folded lookup of the same user, in capitals;
//   load_user_groups          the group table of a user listed on the group file's last line;
// each of the last three twice: /kept, answered from the reading the module keeps of a file
// old enough to trust (the caller makes it so), and /read, the file made young again before
// each call (outside the timing), so that it is read through as when nothing is kept.
// Optional: min_time=SECONDS per benchmark, filter=REGEX, format=json (else console text).
// Each call gets a fresh sub-pool of the request's, as each real request has its own pool.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

#include <utime.h>

#include "group_file.hpp"
#include "user_file.hpp"

#include "apr_strings.h"
#include "http_config.h"
#include "http_protocol.h"

namespace {

struct scan_setup {
    request_rec *request = nullptr;
    const char *users = nullptr;
    const char *groups = nullptr;
    const char *user = nullptr;
    double min_time = 0.5;
    std::string filter = ".";
    bool json = false;
};

void read_arguments(request_rec *r, scan_setup &setup)
{
    const char *args = r->args != nullptr ? r->args : "";
    while (*args != '\0') {
        char *pair = ap_getword(r->pool, &args, '&');
        const char *value = pair;
        const char *key = ap_getword(r->pool, &value, '=');
        char *decoded = apr_pstrdup(r->pool, value);
        ap_unescape_url(decoded);
        const std::string name = key;
        if (name == "users") {
            setup.users = decoded;
        } else if (name == "groups") {
            setup.groups = decoded;
        } else if (name == "user") {
            setup.user = decoded;
        } else if (name == "min_time") {
            setup.min_time = std::atof(decoded);
        } else if (name == "filter") {
            setup.filter = decoded;
        } else if (name == "format") {
            setup.json = std::string(decoded) == "json";
        }
    }
}

// A copy of the request whose pool is cleared before every call.
struct scratch_request {
    request_rec copy;
    apr_pool_t *pool = nullptr;

    explicit scratch_request(const request_rec *r) : copy(*r)
    {
        apr_pool_create(&pool, r->pool);
        copy.pool = pool;
    }
    request_rec *fresh()
    {
        apr_pool_clear(pool);
        return &copy;
    }
};

// The lines the server's reader delivers from the file; -1 when it cannot be opened.
long read_all_lines(apr_pool_t *pool, const char *path)
{
    ap_configfile_t *file = nullptr;
    if (ap_pcfg_openfile(&file, pool, path) != APR_SUCCESS) {
        return -1;
    }
    char line[8192];
    long lines = 0;
    while (ap_cfg_getline(line, sizeof line, file) == APR_SUCCESS) {
        ++lines;
    }
    ap_cfg_closefile(file);
    return lines;
}

std::string upper_case(const char *text)
{
    std::string out = text;
    for (char &c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

template <typename Call>
void register_scan(const scan_setup &setup, const std::string &name, long lines, Call call,
                   const char *made_young = nullptr)
{
    benchmark::RegisterBenchmark(name.c_str(), [&setup, lines, call,
                                                made_young](benchmark::State &state) {
        scratch_request scratch(setup.request);
        for (auto _ : state) {
            if (made_young != nullptr) {
                state.PauseTiming();
                utime(made_young, nullptr);
                state.ResumeTiming();
            }
            if (!call(scratch.fresh())) {
                state.SkipWithError("the scan did not find what the files hold");
                break;
            }
        }
        state.counters["lines"] = static_cast<double>(lines);
        state.SetItemsProcessed(state.iterations() * lines);
    })->MinTime(setup.min_time);
}

// Registers what the files allow; an error text when they are missing.
const char *register_scans(const scan_setup &setup)
{
    if (setup.users == nullptr || setup.groups == nullptr || setup.user == nullptr) {
        return "users, groups and user are required\n";
    }
    const long user_lines = read_all_lines(setup.request->pool, setup.users);
    const long group_lines = read_all_lines(setup.request->pool, setup.groups);
    if (user_lines < 0 || group_lines < 0) {
        return "the user or the group file cannot be read\n";
    }
    const char *user = setup.user;
    const char *users = setup.users;
    const char *groups = setup.groups;
    const std::string capitals = upper_case(user);

    register_scan(setup, "config_reader/user_file", user_lines,
                  [users](request_rec *r) { return read_all_lines(r->pool, users) >= 0; });
    const auto lookup_hash = [users, user](request_rec *r) {
        return movari::user_file_lookup_hash(r, user, users) != nullptr;
    };
    const auto canonical_name = [users, capitals](request_rec *r) {
        std::string name = capitals;
        return movari::user_file_canonical_name(r, &name[0], users) != nullptr;
    };
    const auto user_groups = [groups, user](request_rec *r) {
        const apr_table_t *table = movari::load_user_groups(r, user, groups);
        return table != nullptr && !apr_is_empty_table(table);
    };
    register_scan(setup, "config_reader/group_file", group_lines,
                  [groups](request_rec *r) { return read_all_lines(r->pool, groups) >= 0; });
    // The kept readings first, while the files are still old enough to keep.
    register_scan(setup, "user_file_lookup_hash/kept", user_lines, lookup_hash);
    register_scan(setup, "user_file_canonical_name/kept", user_lines, canonical_name);
    register_scan(setup, "load_user_groups/kept", group_lines, user_groups);
    register_scan(setup, "user_file_lookup_hash/read", user_lines, lookup_hash, users);
    register_scan(setup, "user_file_canonical_name/read", user_lines, canonical_name, users);
    register_scan(setup, "load_user_groups/read", group_lines, user_groups, groups);
    return nullptr;
}

int run(request_rec *r)
{
    scan_setup setup;
    setup.request = r;
    read_arguments(r, setup);
    ap_set_content_type(r, "text/plain");
    if (const char *error = register_scans(setup); error != nullptr) {
        benchmark::ClearRegisteredBenchmarks();
        r->status = HTTP_BAD_REQUEST;
        ap_rputs(error, r);
        return OK;
    }
    std::ostringstream out;
    std::ostringstream errors;
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    benchmark::JSONReporter json;
    benchmark::BenchmarkReporter &reporter =
        setup.json ? static_cast<benchmark::BenchmarkReporter &>(json) : console;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&errors);
    benchmark::RunSpecifiedBenchmarks(&reporter, setup.filter);
    benchmark::ClearRegisteredBenchmarks();
    ap_rputs(out.str().c_str(), r);
    ap_rputs(errors.str().c_str(), r);
    return OK;
}

}  // namespace

extern "C" int movari_file_scan_handler(request_rec *r)
{
    if (r->handler == nullptr || std::string(r->handler) != "movari-file-scan") {
        return DECLINED;
    }
    try {
        return run(r);
    } catch (const std::exception &) {
        return HTTP_INTERNAL_SERVER_ERROR;  // never unwinds into the server
    }
}
