// The configuration's sections as the server read them from its files (the main
// configuration only: per-directory access files are read per request), with what the
// start-up checks look at in each. Read from the server's configuration tree, which holds
// every directive with the file and line it came from.
#pragma once

#include "httpd.h"
#include "http_config.h"

namespace movari {

// One <Directory>, <Location>, <Files>, ... section (a <Limit> is part of its section).
struct config_section {
    const ap_directive_t *opening;       // "<Location" and its arguments
    const char *path;                    // the first argument; null when there is none
    bool pattern;                        // a "~" or *Match section, or one with wildcards
    const ap_directive_t *virtual_host;  // the enclosing <VirtualHost>; null: main server
    int enclosing;                       // the index of the section it stands in; -1: none
    bool module_directives;              // any of this module's directives in it
    const ap_directive_t *auth_type;     // its last AuthType, if any
    bool not_authoritative;              // MovariAuthAuthoritative Off in it
    apr_array_header_t *directives;      // const ap_directive_t *: all of its own
    // The section whose settings its requests meet before its own: the enclosing one, or for
    // a <Directory> the nearest <Directory> of a folder above it; -1: none.
    int parent;
};

// The sections of the tree in the order of the configuration (an enclosing section
// before those in it): an array of config_section in pool.
apr_array_header_t *read_config_sections(apr_pool_t *pool, const ap_directive_t *tree);

// Whether requests under the path longer also pass through shorter: a prefix that ends at a
// path segment, as both servers match a <Location> (and a <Directory> to its folders).
bool path_covers(const char *shorter, const char *longer);

// The section whose module record the requests of section i get: i itself when it holds
// this module's directives, else the nearest section above it (config_section::parent)
// that does; -1 when the files alone cannot tell (a <Location> takes whatever matched
// before it).
int section_record(const apr_array_header_t *sections, int i);

// The AuthType directive the requests of section i get: its own, else that of the nearest
// section above it that sets one (the server merges AuthType apart from this module's
// record); null for none.
const ap_directive_t *section_auth_type(const apr_array_header_t *sections, int i);

// Whether the <Location> later replaces the module record of the <Location> earlier for
// every path under earlier: both plain (no pattern, not nested) with this module's
// directives, the server merges later after earlier (in the order of the configuration,
// the main server's before a virtual host's) and the last record that matches wins, and
// later's path covers earlier's.
bool location_replaces(const apr_array_header_t *sections, int later, int earlier);

// The directive's first argument, unquoted, in pool ("" when it has none).
const char *first_argument(apr_pool_t *pool, const ap_directive_t *directive);

// Whether the directive is the one named (the server ignores letter case in names).
bool is_directive(const ap_directive_t *directive, const char *name);

// Whether the directive is one of this module's.
bool is_module_directive(const ap_directive_t *directive);

}  // namespace movari
