// The configuration's sections, read from the server's configuration tree.
#include "config_sections.hpp"

#include <cstring>

#include "apr_strings.h"

#include "ascii_case.hpp"
#include "auth_movari.h"

namespace {

// Conditions the server has already decided while it read the files, and <Limit> sections,
// whose directives belong to the section around them.
bool is_transparent(const char *name)
{
    // The entries keep the "<" that the tree leaves on a section's name. A section not listed
    // here, such as <If>, gets an entry of its own in visit().
    static const char *const names[] = {"<Limit",     "<LimitExcept", "<IfModule",    "<IfDefine",
                                        "<IfVersion", "<IfFile",      "<IfDirective", "<IfSection"};
    for (const char *transparent : names) {
        if (movari::ascii_iequal(name, transparent)) {
            return true;
        }
    }
    return false;
}

// A section without an argument counts as a pattern too. The plain-section tests below therefore
// also promise a path that is not null, which path_covers() needs.
bool is_pattern_section(const char *name, const char *path)
{
    const std::size_t length = std::strlen(name);
    // The length test keeps the unsigned subtraction from wrapping. "<DirectoryMatch" has 15
    // characters, so the comparison starts at offset 10, at "Match".
    if (length > 5 && movari::ascii_iequal(name + length - 5, "Match")) {
        return true;
    }
    // "~" counts only as the whole argument: "/~docs" is still a plain path.
    return path == nullptr || std::strcmp(path, "~") == 0 || std::strpbrk(path, "*?[") != nullptr;
}

// The text between "<Section" and its closing ">", as the server's own section handlers cut it.
const char *section_arguments(apr_pool_t *pool, const ap_directive_t *opening)
{
    const char *args = opening->args != nullptr ? opening->args : "";
    // The last ">" is the closing one, so a ">" inside a quoted argument stays part of it.
    const char *end = std::strrchr(args, '>');
    return end != nullptr ? apr_pstrmemdup(pool, args, static_cast<apr_size_t>(end - args))
                          : apr_pstrdup(pool, args);
}

struct reader {
    apr_pool_t *pool;
    apr_array_header_t *sections;

    // Keeps a pointer into the tree, not a copy, so the tree must outlive the sections.
    void note(movari::config_section &section, const ap_directive_t *d) const
    {
        *static_cast<const ap_directive_t **>(apr_array_push(section.directives)) = d;
        if (movari::is_module_directive(d)) {
            section.module_directives = true;
        }
        if (movari::is_directive(d, "AuthType")) {
            section.auth_type = d;
        } else if (movari::is_directive(d, "MovariAuthAuthoritative")) {
            // Assigned on each such line, so the last one decides: Off followed by On leaves
            // false.
            section.not_authoritative =
                movari::ascii_iequal(movari::first_argument(pool, d), "Off");
        }
    }

    // Sections are entered by index: the array may move as it grows.
    void visit(const ap_directive_t *first, int section, const ap_directive_t *virtual_host)
    {
        for (const ap_directive_t *d = first; d != nullptr; d = d->next) {
            const char *name = d->directive != nullptr ? d->directive : "";
            if (name[0] != '<') {
                // At -1 the directive stands outside the sections, in the main server or directly
                // in a <VirtualHost>, and is dropped.
                if (section >= 0) {
                    note(APR_ARRAY_IDX(sections, section, movari::config_section), d);
                }
                continue;
            }
            if (movari::ascii_iequal(name, "<VirtualHost")) {
                // The walk starts afresh with -1, so sections directly in a virtual host count as
                // not nested.
                visit(d->first_child, -1, d);
            } else if (is_transparent(name)) {
                // The index is passed on unchanged: a Require in a <Limit> inside section 3 is
                // noted in section 3.
                visit(d->first_child, section, virtual_host);
            } else {
                // The section is pushed before its children are walked, so an enclosing section
                // has a lower index than those in it.
                visit(d->first_child, open_section(d, section, virtual_host), virtual_host);
            }
        }
    }

    int open_section(const ap_directive_t *opening, int enclosing,
                     const ap_directive_t *virtual_host)
    {
        const char *args = section_arguments(pool, opening);
        // Blank arguments give a null path instead of "", which is_pattern_section() looks for.
        const char *path = *args != '\0' ? ap_getword_conf(pool, &args) : nullptr;
        auto &section = *static_cast<movari::config_section *>(apr_array_push(sections));
        // Clears the fields that note() fills later. It also leaves parent at 0, a valid index, so
        // nothing may follow parent until read_config_sections() has set it.
        section = movari::config_section{};
        section.opening = opening;
        section.path = path;
        section.pattern = is_pattern_section(opening->directive, path);
        section.virtual_host = virtual_host;
        section.directives = apr_array_make(pool, 8, sizeof(const ap_directive_t *));
        section.enclosing = enclosing;
        return sections->nelts - 1;
    }
};

}  // namespace

// "/a" covers "/a/b" because longer[2] is "/", but not "/ab". Equal paths do not cover each other,
// and an empty one covers every path that is not empty. The test for length 0 must come before
// shorter[length - 1].
bool movari::path_covers(const char *shorter, const char *longer)
{
    const std::size_t length = std::strlen(shorter);
    return length < std::strlen(longer) && std::strncmp(shorter, longer, length) == 0 &&
           (length == 0 || shorter[length - 1] == '/' || longer[length] == '/');
}

namespace {

bool is_plain_directory(const movari::config_section &section)
{
    return !section.pattern && section.enclosing < 0 &&
           movari::ascii_iequal(section.opening->directive, "<Directory");
}

// The server merges <Directory> sections by the depth of their folders, a virtual host's
// after the main server's: a folder's section comes after those of the folders above it.
int directory_parent(const apr_array_header_t *sections, int child)
{
    const auto &section = APR_ARRAY_IDX(sections, child, movari::config_section);
    int parent = -1;
    std::size_t longest = 0;
    for (int i = 0; i < sections->nelts; ++i) {
        const auto &above = APR_ARRAY_IDX(sections, i, movari::config_section);
        // The main server's folders count for every child, a virtual host's only for children in
        // the same host. A section never becomes its own parent, since a path does not cover
        // itself.
        if (!is_plain_directory(above) ||
            (above.virtual_host != nullptr && above.virtual_host != section.virtual_host) ||
            !movari::path_covers(above.path, section.path)) {
            continue;
        }
        const std::size_t length = std::strlen(above.path);
        if (parent < 0 || length >= longest) {
            parent = i;
            longest = length;
        }
    }
    return parent;
}

}  // namespace

apr_array_header_t *movari::read_config_sections(apr_pool_t *pool, const ap_directive_t *tree)
{
    reader read{pool, apr_array_make(pool, 16, sizeof(config_section))};
    read.visit(tree, -1, nullptr);
    // Parents need a second pass, because the section of a folder above may come later in the
    // configuration. Nothing is pushed here, so the references stay valid.
    for (int i = 0; i < read.sections->nelts; ++i) {
        auto &section = APR_ARRAY_IDX(read.sections, i, config_section);
        section.parent =
            is_plain_directory(section) ? directory_parent(read.sections, i) : section.enclosing;
    }
    return read.sections;
}

int movari::section_record(const apr_array_header_t *sections, int i)
{
    // The walk ends: an enclosing section has a lower index, and a <Directory> parent has a
    // strictly shorter path.
    for (; i >= 0; i = APR_ARRAY_IDX(sections, i, config_section).parent) {
        if (APR_ARRAY_IDX(sections, i, config_section).module_directives) {
            return i;
        }
    }
    return -1;
}

const ap_directive_t *movari::section_auth_type(const apr_array_header_t *sections, int i)
{
    // This may stop at another section than section_record(): one with module directives but no
    // AuthType is its own record, yet takes the type from above.
    for (; i >= 0; i = APR_ARRAY_IDX(sections, i, config_section).parent) {
        if (const ap_directive_t *type = APR_ARRAY_IDX(sections, i, config_section).auth_type) {
            return type;
        }
    }
    return nullptr;
}

namespace {

bool is_plain_location(const movari::config_section &section)
{
    return section.module_directives && !section.pattern && section.enclosing < 0 &&
           movari::ascii_iequal(section.opening->directive, "<Location");
}

}  // namespace

bool movari::location_replaces(const apr_array_header_t *sections, int later, int earlier)
{
    const auto &shorter = APR_ARRAY_IDX(sections, later, config_section);
    const auto &longer = APR_ARRAY_IDX(sections, earlier, config_section);
    // Index order counts only within one server. A main server section at index 3 still comes
    // before a virtual host's at index 0, and sections of two different virtual hosts are never
    // ordered.
    const bool before = longer.virtual_host == shorter.virtual_host
                            ? earlier < later
                            : longer.virtual_host == nullptr && shorter.virtual_host != nullptr;
    return before && is_plain_location(shorter) && is_plain_location(longer) &&
           path_covers(shorter.path, longer.path);
}

const char *movari::first_argument(apr_pool_t *pool, const ap_directive_t *directive)
{
    // The local pointer is what ap_getword_conf advances, so the directive keeps its arguments for
    // the next caller.
    const char *args = directive->args != nullptr ? directive->args : "";
    return ap_getword_conf(pool, &args);
}

bool movari::is_directive(const ap_directive_t *directive, const char *name)
{
    return directive->directive != nullptr && ascii_iequal(directive->directive, name);
}

bool movari::is_module_directive(const ap_directive_t *directive)
{
    if (directive->directive == nullptr) {
        return false;
    }
    // Reads the module's own command table up to its null name, so a command added there is
    // recognised here without a second list.
    for (const command_rec *c = auth_movari_module.cmds; c->name != nullptr; ++c) {
        if (ascii_iequal(directive->directive, c->name)) {
            return true;
        }
    }
    return false;
}
