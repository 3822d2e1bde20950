"""The start-up warnings' model of the configuration's sections (config_sections.cpp) held
against the running server: for each configuration, the module record and the AuthType that
the model says the requests of a section get are those the server applies to a request
there, as the probe shows them. The tests' mod_movari_section_model logs the model at
start-up ("section model: FILE:LINE: record FILE:LINE, AuthType WORD").

Every section that holds the module's directives sets MovariAuthTimeTolerance on its first
line, to a number of its own: the request's time_tolerance names the record it got. The
section a case names is the one of the request that the server merges last (a <Directory>
before a <Files>, a <Location> and an <If>). Where the model is known to answer otherwise,
the case says why, and the test holds that it still does."""
import re

import pytest

from auth_helpers import section
from harness import IS_HTTPD22, IS_WINDOWS, MODULES

MODEL_MODULE = MODULES / "mod_movari_section_model.so"
pytestmark = pytest.mark.skipif(IS_WINDOWS or not MODEL_MODULE.exists(),
                                reason="the section model's instrument is built for Apache on Linux only "
                                       "(it resolves mod_auth_movari2's record when the server loads it)")

MODEL_LINE = re.compile(r"section model: (?P<at>.+:\d+): record (?P<record>\S+), AuthType (?P<type>\S+)$")
DEFAULT_TOLERANCE = "5"  # the record of a section without the module's directives

# Model gaps the table shows (the warnings built on the model miss what they would say there).
AUTH_TYPE_ONLY_FROM_ENCLOSING = ("the model takes a section's AuthType only from the sections it stands "
                                 "in (and a <Directory>'s from the folders above it), not from the other "
                                 "sections the server merges before it")
HTACCESS_UNREAD = "the model reads the main configuration only, not the .htaccess files read per request"
VHOST_DIRECTORY = ("the model gives a main server's <Directory> the main server's folders above it alone, but "
                   "in a virtual host the server merges the host's own <Directory> of such a folder too")


def directory(path, *lines):
    return section(f'Directory "{{root}}/htdocs{path}"', *lines)


def tolerance(n):
    return f"MovariAuthTimeTolerance {n}"


IF_NESTED = section("Location /a", tolerance(91), "AuthType Basic", "<If \"%{QUERY_STRING} == 'if'\">",
                    f"  {tolerance(92)}", "</If>")
IF_ALONE = section("Location /a", tolerance(101), "AuthType Basic") + section(
    "If \"%{QUERY_STRING} == 'top'\"", tolerance(102))
VHOST = "<VirtualHost 127.0.0.1:*>\n{}</VirtualHost>\n"

# id, configuration, .htaccess files, request, the request's section (text of its opening
# line), and where the model is known to differ: (record gap, AuthType gap).
CASES = [
    ("a deeper directory with a record of its own",
     directory("/a", tolerance(11), "AuthType Basic") + directory("/a/b", tolerance(12)),
     {}, "/a/b/page.html", '<Directory "{root}/htdocs/a/b">', None, None),
    ("a deeper directory without the module's directives, written first",
     directory("/a/b", "AuthType MLSO") + directory("/a", tolerance(21), "AuthType Basic"),
     {}, "/a/b/page.html", '<Directory "{root}/htdocs/a/b">', None, None),
    ("a directory beside the request's folder does not count",
     directory("/a", tolerance(23), "AuthType Basic") + directory("/c", tolerance(24), "AuthType MLSO")
     + directory("/a/b", "Options None"),
     {}, "/a/b/page.html", '<Directory "{root}/htdocs/a/b">', None, None),
    ("a later, shorter location replaces the record of a longer one",
     section("Location /a/b", tolerance(31), "AuthType MLSO") + section("Location /a", tolerance(32)),
     {}, "/a/b/page.html", "<Location /a/b>", None, None),
    ("a later, longer location has its own record",
     section("Location /a", tolerance(41)) + section("Location /a/b", tolerance(42), "AuthType MLSO"),
     {}, "/a/b/page.html", "<Location /a/b>", None, None),
    ("a later, shorter location's AuthType",
     section("Location /a/b", tolerance(33), "AuthType MLSO")
     + section("Location /a", tolerance(34), "AuthType Basic"),
     {}, "/a/b/page.html", "<Location /a/b>", None, AUTH_TYPE_ONLY_FROM_ENCLOSING),
    ("an earlier location's AuthType",
     section("Location /a", tolerance(43), "AuthType Basic") + section("Location /a/b", tolerance(44)),
     {}, "/a/b/page.html", "<Location /a/b>", None, AUTH_TYPE_ONLY_FROM_ENCLOSING),
    ("a location over a directory",
     directory("/a", tolerance(45), "AuthType Basic") + section("Location /a", tolerance(46), "AuthType MLSO"),
     {}, "/a/page.html", "<Location /a>", None, None),
    ("a virtual host's location comes after the main server's",
     VHOST.format(section("Location /a", tolerance(111))) + section("Location /a/b", tolerance(112)),
     {}, "/a/b/page.html", "<Location /a/b>", None, None),
    ("a virtual host's directory comes after the main server's of the same depth",
     VHOST.format(directory("/a", tolerance(121))) + directory("/a", tolerance(122))
     + directory("/a/b", "Options None"),
     {}, "/a/b/page.html", '<Directory "{root}/htdocs/a/b">', VHOST_DIRECTORY, None),
    ("files in a directory, with a record of their own",
     directory("/a", tolerance(51), "AuthType Basic", "<Files page.html>", f"  {tolerance(52)}", "</Files>"),
     {}, "/a/page.html", "<Files page.html>", None, None),
    ("files in a directory, without the module's directives",
     directory("/a", tolerance(61), "AuthType Basic", "<Files page.html>", "  AuthType MLSO", "</Files>"),
     {}, "/a/page.html", "<Files page.html>", None, None),
    ("files on their own",
     directory("/a", tolerance(71), "AuthType MLSO") + section("Files page.html", tolerance(72)),
     {}, "/a/page.html", "<Files page.html>", None, AUTH_TYPE_ONLY_FROM_ENCLOSING),
    ("an .htaccess without the module's directives",
     directory("/a", tolerance(81), "AuthType Basic", "AllowOverride AuthConfig"),
     {"htdocs/a/b/.htaccess": "AuthType MLSO\n"},
     "/a/b/page.html", '<Directory "{root}/htdocs/a">', None, HTACCESS_UNREAD),
    ("an .htaccess with the module's directives",
     directory("/a", tolerance(82), "AuthType Basic", "AllowOverride AuthConfig"),
     {"htdocs/a/b/.htaccess": "MovariAuthTimeTolerance 83\n"},
     "/a/b/page.html", '<Directory "{root}/htdocs/a">', HTACCESS_UNREAD, None),
    ("beside an .htaccess with the module's directives",
     directory("/a", tolerance(84), "AuthType Basic", "AllowOverride AuthConfig"),
     {"htdocs/a/b/.htaccess": "MovariAuthTimeTolerance 85\n"},
     "/a/page.html", '<Directory "{root}/htdocs/a">', None, None),
]
if not IS_HTTPD22:
    CASES += [
        ("an <If> in a location", IF_NESTED, {}, "/a/page.html?if", "<If", None, None),
        ("an <If> in a location that does not hold", IF_NESTED, {}, "/a/page.html?no", "<Location /a>",
         None, None),
        ("an <If> on its own", IF_ALONE, {}, "/a/page.html?top", "<If", None, AUTH_TYPE_ONLY_FROM_ENCLOSING),
    ]


def model_of(server):
    """The logged model: for each section's "file:line", its record's "file:line" ("?" when
    the model cannot tell) and AuthType ("-" for none)."""
    found = {}
    for line in server.error_log().splitlines():
        m = MODEL_LINE.search(line)
        if m:
            found[m["at"]] = (m["record"], m["type"])
    return found


def line_of(server, text):
    conf = server.root / "httpd.conf"
    lines = [i + 1 for i, line in enumerate(conf.read_text().splitlines()) if text in line]
    assert len(lines) == 1, f"{text!r} is on lines {lines} of the configuration"
    return f"{conf}:{lines[0]}"


def tolerance_at(server, at):
    """The tolerance a record section sets on its first line."""
    number = int(at.rsplit(":", 1)[1])
    first = (server.root / "httpd.conf").read_text().splitlines()[number]
    m = re.fullmatch(r"\s*MovariAuthTimeTolerance (\d+)", first)
    assert m, f"the record section at {at} does not set its tolerance first: {first!r}"
    return m[1]


@pytest.mark.parametrize("body, htaccess, request_path, opening, record_gap, type_gap",
                         [pytest.param(*c[1:], id=c[0]) for c in CASES])
def test_the_model_against_the_server(httpd_config, body, htaccess, request_path, opening, record_gap,
                                      type_gap):
    files = {"htdocs/a/page.html": "a\n", "htdocs/a/b/page.html": "b\n", "htdocs/c/page.html": "c\n",
             **htaccess}
    server = httpd_config(body + f'LoadModule movari_section_model_module "{MODEL_MODULE}"\n', files=files)
    server.start()
    opening = opening.replace("{root}", str(server.root))
    record, auth_type = model_of(server)[line_of(server, opening)]
    shown = server.request(request_path).probe()

    applied = shown["time_tolerance"]
    if record == "?":
        # The model cannot tell: any record of the configuration may be the one.
        conf = (server.root / "httpd.conf").read_text()
        modelled = {DEFAULT_TOLERANCE, *re.findall(r"MovariAuthTimeTolerance (\d+)", conf)}
    else:
        modelled = {tolerance_at(server, record)}
    assert (applied in modelled) == (record_gap is None), \
        f"record: the model's {modelled}, the server's {applied}; known gap: {record_gap}"

    applied_type = shown["location_auth_type"]
    modelled_type = "(null)" if auth_type == "-" else auth_type
    assert (applied_type == modelled_type) == (type_gap is None), \
        f"AuthType: the model's {modelled_type}, the server's {applied_type}; known gap: {type_gap}"
