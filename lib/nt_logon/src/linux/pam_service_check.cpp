// The PAM service file, read with libpam's rules: "#" starts a comment, a backslash at the
// end of a line joins the next, a line is "type control module arguments" (a type written
// "-auth" skips a module that does not load; a control in brackets is one word), and
// "@include file", or "include"/"substack" as the control, brings in another file's lines
// (of that line's type). A module named without a path is looked for in libpam's folder.
#include "pam_service_check.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#ifndef NT_LOGON_PAM_SERVICE
#error "the build names the PAM service (NT_LOGON_PAM_SERVICE)"
#endif
#ifndef NT_LOGON_PAM_MODULE_DIR
#error "the build names libpam's module folder (NT_LOGON_PAM_MODULE_DIR)"
#endif

namespace nt_linux {

namespace {

// libpam stops following includes deeper than this, as a loop would go on for ever.
constexpr int include_depth_limit = 16;

// The Debian packages of the modules that service files name most.
const char *package_of(const std::string &module)
{
    static const std::pair<const char *, const char *> packages[] = {
        {"pam_sss.so", "libpam-sss"},      {"pam_winbind.so", "libpam-winbind"},
        {"pam_krb5.so", "libpam-krb5"},    {"pam_ldap.so", "libpam-ldapd"},
        {"pam_unix.so", "libpam-modules"},
    };
    const std::size_t slash = module.rfind('/');
    const std::string base = slash == std::string::npos ? module : module.substr(slash + 1);
    for (const auto &[name, package] : packages) {
        if (base == name) {
            return package;
        }
    }
    return nullptr;
}

bool is_file(const std::string &path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool same_word(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

struct logical_line {
    unsigned number;  // of its first physical line
    std::string text;
};

std::vector<logical_line> logical_lines(std::istream &in)
{
    std::vector<logical_line> lines;
    std::string physical;
    std::string joined;
    unsigned number = 0;
    unsigned first = 0;
    while (std::getline(in, physical)) {
        ++number;
        if (joined.empty()) {
            first = number;
        }
        const std::size_t hash = physical.find('#');
        if (hash != std::string::npos) {
            physical.erase(hash);
        } else if (!physical.empty() && physical.back() == '\\') {
            physical.back() = ' ';
            joined += physical;
            continue;
        }
        joined += physical;
        if (joined.find_first_not_of(" \t\r\n") != std::string::npos) {
            lines.push_back({first, joined});
        }
        joined.clear();
    }
    if (joined.find_first_not_of(" \t\r\n") != std::string::npos) {
        lines.push_back({first, joined});
    }
    return lines;
}

// The next word: white space separates, and a "[" runs to its "]".
bool next_word(const std::string &text, std::size_t &at, std::string &word)
{
    at = text.find_first_not_of(" \t\r\n", at);
    if (at == std::string::npos) {
        return false;
    }
    std::size_t end = text[at] == '[' ? text.find(']', at) : text.find_first_of(" \t\r\n", at);
    if (text[at] == '[' && end != std::string::npos) {
        ++end;
    }
    end = end == std::string::npos ? text.size() : end;
    word = text.substr(at, end - at);
    at = end;
    return true;
}

struct walker {
    const pam_service_paths &paths;
    const char *service;
    nt_service_gap_report report;
    void *context;
    std::set<std::string> reported;
    int gaps = 0;

    // The file a service or include name opens: a path, or the first folder that has it.
    std::string find(const std::string &name) const
    {
        if (!name.empty() && name[0] == '/') {
            return is_file(name) ? name : std::string();
        }
        for (const std::string &directory : paths.directories) {
            const std::string path = directory + "/" + name;
            if (is_file(path)) {
                return path;
            }
        }
        return std::string();
    }

    void gap(nt_service_gap_kind kind, const std::string &file, unsigned line,
             const std::string &name, const std::string &path, const char *package)
    {
        if (!reported.insert(path).second) {
            return;
        }
        const nt_service_gap found{kind,         service,      file.c_str(), line,
                                   name.c_str(), path.c_str(), package};
        ++gaps;
        report(&found, context);
    }

    void include(const std::string &file, unsigned line, const std::string &name,
                 const std::string *type, int depth)
    {
        const std::string path = find(name);
        if (path.empty()) {
            gap(NT_SERVICE_INCLUDE_MISSING, file, line, name,
                name[0] == '/' ? name : paths.directories.front() + "/" + name, nullptr);
        } else if (depth < include_depth_limit) {
            walk(path, type, depth + 1);
        }
    }

    // The lines of a file; only those of the given type when it was included for a type.
    void walk(const std::string &file, const std::string *only_type, int depth)
    {
        std::ifstream in(file);
        for (const logical_line &line : logical_lines(in)) {
            std::size_t at = 0;
            std::string type;
            std::string control;
            std::string module;
            next_word(line.text, at, type);
            if (same_word(type, "@include")) {
                if (next_word(line.text, at, module)) {
                    include(file, line.number, module, only_type, depth);
                }
                continue;
            }
            const bool skips_missing = type[0] == '-';
            if (skips_missing) {
                type.erase(0, 1);
            }
            // The logon runs authentication and the account check only.
            if ((only_type != nullptr && !same_word(type, only_type->c_str())) ||
                !(same_word(type, "auth") || same_word(type, "account")) ||
                !next_word(line.text, at, control) || !next_word(line.text, at, module)) {
                continue;
            }
            if (same_word(control, "include") || same_word(control, "substack")) {
                include(file, line.number, module, &type, depth);
                continue;
            }
            const std::string path =
                module[0] == '/' ? module : paths.module_directory + "/" + module;
            if (!skips_missing && !is_file(path)) {
                gap(NT_SERVICE_MODULE_MISSING, file, line.number, module, path, package_of(module));
            }
        }
    }
};

}  // namespace

pam_service_paths system_pam_service_paths()
{
    // Debian's pam_wrapper, preloaded with PAM_WRAPPER=1, hands libpam a folder of its own.
    const char *wrapper = std::getenv("PAM_WRAPPER");
    const char *wrapped = std::getenv("PAM_WRAPPER_SERVICE_DIR");
    if (wrapper != nullptr && std::strcmp(wrapper, "1") == 0 && wrapped != nullptr &&
        *wrapped != '\0') {
        return {{wrapped}, NT_LOGON_PAM_MODULE_DIR};
    }
    // The administrator's folder, then the one of the distribution's own files.
    return {{"/etc/pam.d", "/usr/lib/pam.d"}, NT_LOGON_PAM_MODULE_DIR};
}

int pam_service_gaps(const pam_service_paths &paths, const char *service,
                     nt_service_gap_report report, void *context)
{
    walker walk{paths, service, report, context, {}};
    const std::string file = walk.find(service);
    if (file.empty()) {
        const std::string where = paths.directories.front() + "/" + service;
        walk.gap(NT_SERVICE_FILE_MISSING, where, 0, service, where, nullptr);
        return walk.gaps;
    }
    walk.walk(file, nullptr, 0);
    return walk.gaps;
}

}  // namespace nt_linux

extern "C" int nt_logon_service_gaps(nt_service_gap_report report, void *context) noexcept
{
    try {
        return nt_linux::pam_service_gaps(nt_linux::system_pam_service_paths(),
                                          NT_LOGON_PAM_SERVICE, report, context);
    } catch (...) {
        return 0;  // a service that cannot be read is left to the logon's own answer
    }
}
