/* Apache 2.2's require-line handling for Apache 2.4.
 *
 * 2.4 moved "Require" into mod_authz_core, whose lines cannot be read by other modules and
 * whose semantics differ. This module brings back what 2.2's core did: a "Require"
 * directive that records each line with the method mask of its enclosing <Limit> or
 * <LimitExcept> section; the most specific section's lines replacing the enclosing ones;
 * the lines handed to authentication modules; and authentication only for requests whose
 * method some require line applies to.
 *
 * Without mod_authz_core every "Require" line is this module's. Beside it (a stock 2.4
 * server), only lines whose first word is "valid-user", "user" or "group" are; every
 * other line, and 2.4's containers, stay mod_authz_core's. Both modules' handlers see
 * every line, whatever the load order. Where both kinds apply to a request it must pass
 * both: the module's words are registered as an authorization provider that answers with
 * the auth checker's verdict (for the module's own Require lines only: an alias of them is
 * refused), and a section with the module's lines is merged with its enclosing 2.4 lines
 * by "and". mod_authz_user and mod_authz_groupfile, which register
 * the same words, must not be loaded with it. */
#include "httpd.h"
#include "http_config.h"
#include "http_core.h"
#include "http_log.h"
#include "http_request.h"
#include "ap_provider.h"
#include "mod_auth.h"
#include "apr_strings.h"

#include <string.h>

#include "mod_require22.h"
#include "require_line_applies.h"

module AP_MODULE_DECLARE_DATA require22_module;
APLOG_USE_MODULE(require22);

typedef struct {
    apr_array_header_t *lines; /* of require_line; NULL when this section has none */
    /* Beside mod_authz_core: whether this or an enclosing section holds any of its lines.
     * Without them, 2.4's view of a request holds this module's lines alone, and 2.4's
     * authorization after authentication could only repeat the module's verdict. */
    int authz_core_lines;
    /* While the configuration is read beside mod_authz_core: the first line of this
     * section of each kind, so that a section holding both is refused. Not merged. */
    const ap_directive_t *module_line;
    const ap_directive_t *other_line;
} require22_dir_conf;

/* Written by the check-config hook after every reading of the configuration, while the
 * server is single-threaded; read-only afterwards. */
static int beside_authz_core;

static void *create_require22_dir_config(apr_pool_t *p, char *dir)
{
    (void)dir;
    return apr_pcalloc(p, sizeof(require22_dir_conf));
}

/* Kept in a record of its own with a merge, so that a section holding only other
 * directives does not wipe the lines it inherits. */
static void *merge_require22_dir_config(apr_pool_t *p, void *basev, void *addv)
{
    const require22_dir_conf *base = basev;
    const require22_dir_conf *add = addv;
    require22_dir_conf *conf = apr_pcalloc(p, sizeof *conf);
    conf->lines = add->lines != NULL ? add->lines : base->lines;
    conf->authz_core_lines = add->authz_core_lines || base->authz_core_lines;
    return conf;
}

static module *loaded_authz_core(void)
{
    return ap_find_linked_module("mod_authz_core.c");
}

/* The require words this module keeps, each also registered as an authorization provider. */
static const char *const module_words[] = {"valid-user", "user", "group"};

static int is_module_word(const char *word)
{
    size_t i;
    for (i = 0; i < sizeof module_words / sizeof module_words[0]; ++i) {
        if (strcmp(word, module_words[i]) == 0) {
            return 1;
        }
    }
    return 0;
}

static void record_line(cmd_parms *cmd, require22_dir_conf *conf, const char *arg)
{
    require_line *line;
    if (conf->lines == NULL) {
        conf->lines = apr_array_make(cmd->pool, 2, sizeof(require_line));
    }
    line = apr_array_push(conf->lines);
    line->requirement = apr_pstrdup(cmd->pool, arg);
    line->method_mask = cmd->limited;
}

/* The 2.4 container (<RequireAll>, <RequireAny>, <RequireNone>) the line is in, if any. */
static const ap_directive_t *enclosing_authz_container(const ap_directive_t *d)
{
    for (d = d != NULL ? d->parent : NULL; d != NULL; d = d->parent) {
        if (strncasecmp(d->directive, "<Require", 8) == 0) {
            return d;
        }
    }
    return NULL;
}

static const char *mixed_section(cmd_parms *cmd, const ap_directive_t *earlier)
{
    return apr_psprintf(
        cmd->pool,
        "Require %s: this section also holds \"Require %s\" (line %d of %s), and the two kinds "
        "of lines cannot share a section: Apache 2.4 would admit a request that passes any of "
        "them, mod_require22 (as Apache 2.2) only one that passes all. Choose: put the 2.4 lines "
        "(all, local, ip, env, expr, ...) in an enclosing section, where a request must pass "
        "both, or keep only one kind here",
        cmd->directive->args, earlier->args, earlier->line_num, earlier->filename);
}

/* Makes 2.4's view of this section "the enclosing lines AND this section's lines" (2.4
 * would otherwise let this section's lines replace an enclosing "Require all denied"), by
 * mod_authz_core's own AuthMerging handler on its record of this section. */
static const char *merge_with_enclosing_lines(cmd_parms *cmd, module *authz)
{
    const command_rec *c;
    for (c = authz->cmds; c != NULL && c->name != NULL; ++c) {
        if (strcasecmp(c->name, "AuthMerging") == 0 && c->args_how == TAKE1) {
            void *record =
                ap_set_config_vectors(cmd->server, cmd->context, cmd->path, authz, cmd->pool);
            return c->AP_TAKE1(cmd, record, "And");
        }
    }
    return "mod_require22: this mod_authz_core has no AuthMerging directive, so the lines of "
           "enclosing sections could not be kept beside this module's";
}

static const char *add_require_line(cmd_parms *cmd, void *dconf, const char *arg)
{
    require22_dir_conf *conf = dconf;
    module *authz = loaded_authz_core();
    const char *rest = arg;
    const char *first;
    const ap_directive_t *container;
    if (authz == NULL) {
        record_line(cmd, conf, arg); /* every line is this module's */
        return NULL;
    }
    first = ap_getword_conf(cmd->temp_pool, &rest);
    if (strcasecmp(first, "not") == 0) {
        const char *word = ap_getword_conf(cmd->temp_pool, &rest);
        if (is_module_word(word)) {
            return apr_psprintf(cmd->pool,
                                "Require not %s: mod_require22's lines (valid-user, user, "
                                "group) cannot be negated",
                                word);
        }
    }
    if (!is_module_word(first)) {
        /* mod_authz_core's line: its own handler takes it. */
        if (conf->module_line != NULL) {
            return mixed_section(cmd, conf->module_line);
        }
        if (conf->other_line == NULL) {
            conf->other_line = cmd->directive;
        }
        conf->authz_core_lines = 1;
        return NULL;
    }
    container = enclosing_authz_container(cmd->directive);
    if (container != NULL) {
        return apr_psprintf(cmd->pool,
                            "Require %s: mod_require22's lines (valid-user, user, group) cannot "
                            "stand in %s> (a container of mod_authz_core, for the words of "
                            "mod_authz_user and mod_authz_groupfile); write them directly in "
                            "the section",
                            arg, container->directive);
    }
    if (conf->other_line != NULL) {
        return mixed_section(cmd, conf->other_line);
    }
    if (conf->module_line == NULL) {
        conf->module_line = cmd->directive;
    }
    record_line(cmd, conf, arg);
    return merge_with_enclosing_lines(cmd, authz);
}

static const apr_array_header_t *require22_requires(request_rec *r)
{
    const require22_dir_conf *conf = ap_get_module_config(r->per_dir_config, &require22_module);
    return conf->lines;
}

static int require22_authz_core_applies(request_rec *r)
{
    const require22_dir_conf *conf = ap_get_module_config(r->per_dir_config, &require22_module);
    return beside_authz_core && conf->authz_core_lines;
}

static int some_line_applies(request_rec *r)
{
    return movari_some_require_line_applies(require22_requires(r), r->method_number);
}

/* OK here means "authorized without authentication": both auth phases are skipped, as 2.2
 * skipped them when no require line applied to the request's method. Where lines apply but
 * the location has no AuthType (none written, or AuthType None), 2.2's core refused the
 * request after the check-user-id phase declined, and served it unchecked when that phase
 * answered OK; here it is refused at once, in 2.2's words, whatever the authentication
 * modules would have answered. Beside mod_authz_core the phase is its: it answers 403 for
 * an enclosing denial, and otherwise asks for authentication where this module's lines
 * apply (their provider wants a user). */
static int require22_access_checker_ex(request_rec *r)
{
    if (!some_line_applies(r)) {
        return beside_authz_core ? DECLINED : OK;
    }
    if (ap_auth_type(r) == NULL) {
        ap_log_rerror(
            APLOG_MARK, APLOG_CRIT, 0, r,
            "configuration error:  couldn't perform authentication. AuthType not set!: %s", r->uri);
        return HTTP_INTERNAL_SERVER_ERROR;
    }
    return DECLINED;
}

/* Beside mod_authz_core: authentication runs wherever this module's lines apply, even when
 * 2.4's lines alone would admit the request without it (a nested section whose 2.4 lines
 * replaced, in 2.4's view, the module's inherited ones). */
static int require22_force_authn(request_rec *r)
{
    return beside_authz_core && some_line_applies(r) ? OK : DECLINED;
}

/* What the parse function hands mod_authz_core for each of the module's own Require lines,
 * and the provider finds again when 2.4 asks it about one. */
static const char module_line_mark[] = "mod_require22 line";

/* mod_authz_core parses every line of a provider, and the line behind a provider alias
 * (<AuthzProviderAlias user alice-only alice>) at the alias. Only a Require line of the
 * module's words is the module's: its handler above keeps it with its section. An alias
 * would stand for a line kept nowhere, which the module could not decide. */
static const char *require22_parse_require_line(cmd_parms *cmd, const char *require_line,
                                                const void **parsed_require_line)
{
    (void)require_line;
    if (cmd->directive == NULL || strcasecmp(cmd->directive->directive, "Require") != 0) {
        return "mod_require22's words (valid-user, user, group) cannot be aliased: they are "
               "decided by the Require lines of the section that holds them, and an alias "
               "holds none; write the Require line in the section itself";
    }
    *parsed_require_line = module_line_mark;
    return NULL;
}

/* The provider behind the module's words in mod_authz_core's view: every such line answers
 * with the verdict of the module's own lines for the request (the most specific section's
 * lines, with their method masks), whichever section 2.4 found it in. A line that did not
 * come through the parse function above is none of the module's: it grants nothing. */
static authz_status require22_check_authorization(request_rec *r, const char *require_line,
                                                  const void *parsed_require_line)
{
    if (parsed_require_line != module_line_mark) {
        ap_log_rerror(APLOG_MARK, APLOG_ERR, 0, r,
                      "mod_require22: refusing %s: \"%s\" reached the provider of its words "
                      "from outside a Require line of the module",
                      r->uri, require_line != NULL ? require_line : "");
        return AUTHZ_DENIED;
    }
    if (!some_line_applies(r)) {
        return AUTHZ_GRANTED; /* no say over this method: the other lines decide */
    }
    if (r->user == NULL) {
        return AUTHZ_DENIED_NO_USER;
    }
    return apr_table_get(r->notes, REQUIRE22_ADMITTED_NOTE) != NULL ? AUTHZ_GRANTED : AUTHZ_DENIED;
}

static const authz_provider require22_provider = {&require22_check_authorization,
                                                  &require22_parse_require_line};

static int require22_check_config(apr_pool_t *pconf, apr_pool_t *plog, apr_pool_t *ptemp,
                                  server_rec *s)
{
    static const char *const same_words[] = {"mod_authz_user.c", "mod_authz_groupfile.c"};
    size_t i;
    (void)pconf;
    (void)plog;
    (void)ptemp;
    for (i = 0; i < sizeof same_words / sizeof same_words[0]; ++i) {
        if (ap_find_linked_module(same_words[i]) != NULL) {
            ap_log_error(APLOG_MARK, APLOG_CRIT, 0, s,
                         "mod_require22 cannot be loaded with %s: both take the words of "
                         "\"Require valid-user|user|group\"; remove its LoadModule line",
                         same_words[i]);
            return HTTP_INTERNAL_SERVER_ERROR;
        }
    }
    beside_authz_core = loaded_authz_core() != NULL;
    return OK;
}

static const command_rec require22_cmds[] = {
    AP_INIT_RAW_ARGS("Require", add_require_line, NULL, OR_AUTHCFG,
                     "Selects which authenticated users or groups may access a protected space"),
    {NULL}};

static void require22_register_hooks(apr_pool_t *p)
{
    size_t i;
    for (i = 0; i < sizeof module_words / sizeof module_words[0]; ++i) {
        ap_register_auth_provider(p, AUTHZ_PROVIDER_GROUP, module_words[i], AUTHZ_PROVIDER_VERSION,
                                  &require22_provider, AP_AUTH_INTERNAL_PER_CONF);
    }
    APR_REGISTER_OPTIONAL_FN(require22_requires);
    APR_REGISTER_OPTIONAL_FN(require22_authz_core_applies);
    ap_hook_check_config(require22_check_config, NULL, NULL, APR_HOOK_MIDDLE);
    /* Declared to depend on the per-directory configuration alone, as every other hook of
     * the authentication modules must be for the server to let a sub-request or internal
     * redirect into the main request's sections take its user without checking again. */
    ap_hook_check_access_ex(require22_access_checker_ex, NULL, NULL, APR_HOOK_MIDDLE,
                            AP_AUTH_INTERNAL_PER_CONF);
    ap_hook_force_authn(require22_force_authn, NULL, NULL, APR_HOOK_MIDDLE);
}

module AP_MODULE_DECLARE_DATA require22_module = {
    STANDARD20_MODULE_STUFF, create_require22_dir_config, merge_require22_dir_config, NULL, NULL,
    require22_cmds,          require22_register_hooks,    AP_MODULE_FLAG_NONE};
