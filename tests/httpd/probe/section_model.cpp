// The start-up warnings' model of the sections (config_sections.hpp), one error-log line a
// section: "section model: FILE:LINE: record FILE:LINE, AuthType WORD", where the record is
// the section whose module record the model says the section's requests get ("?" when the
// files alone cannot tell, as the warnings take it) and the AuthType the one it says they
// get ("-": none). A <Location> that a later one replaces (the warnings name it) gets the
// record of the last one the server merges.
#include "config_sections.hpp"

#include "http_log.h"

#ifdef APLOG_USE_MODULE
APLOG_USE_MODULE(movari_section_model);
#endif

namespace {

using movari::config_section;

const config_section &at(const apr_array_header_t *sections, int i)
{
    return APR_ARRAY_IDX(sections, i, config_section);
}

// Whether the server merges section a after section b (both replace i's record): a virtual
// host's after the main server's, else in the order of the configuration.
bool merged_after(const apr_array_header_t *sections, int a, int b)
{
    const config_section &first = at(sections, b);
    const config_section &second = at(sections, a);
    return first.virtual_host == second.virtual_host ? a > b : first.virtual_host == nullptr;
}

int record_of(const apr_array_header_t *sections, int i)
{
    int replacing = -1;
    for (int later = 0; later < sections->nelts; ++later) {
        if (movari::location_replaces(sections, later, i) &&
            (replacing < 0 || merged_after(sections, later, replacing))) {
            replacing = later;
        }
    }
    return replacing >= 0 ? replacing : movari::section_record(sections, i);
}

}  // namespace

extern "C" void movari_log_section_model(apr_pool_t *pool, server_rec *s)
{
    const apr_array_header_t *sections = movari::read_config_sections(pool, ap_conftree);
    for (int i = 0; i < sections->nelts; ++i) {
        const ap_directive_t *opening = at(sections, i).opening;
        const int record = record_of(sections, i);
        const ap_directive_t *type = movari::section_auth_type(sections, i);
        const char *type_word = type != nullptr ? movari::first_argument(pool, type) : "-";
        if (record < 0) {
            ap_log_error(APLOG_MARK, APLOG_WARNING, 0, s,
                         "section model: %s:%d: record ?, AuthType %s", opening->filename,
                         opening->line_num, type_word);
        } else {
            const ap_directive_t *source = at(sections, record).opening;
            ap_log_error(APLOG_MARK, APLOG_WARNING, 0, s,
                         "section model: %s:%d: record %s:%d, AuthType %s", opening->filename,
                         opening->line_num, source->filename, source->line_num, type_word);
        }
    }
}
