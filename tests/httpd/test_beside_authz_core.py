"""Apache 2.4: mod_require22 beside 2.4's own authorization (mod_authz_core, mod_authz_host),
on a configuration shaped like Debian's stock one. The module's words (valid-user, user,
group) keep 2.2's semantics; every other Require line is 2.4's; where both apply, a request
must pass both. Both load orders must give the same answers."""
import pytest

from auth_helpers import attempt, basic, htpasswd_line
from file_opens import FileOpens, make_fresh
from harness import IS_HTTPD22, Httpd

pytestmark = pytest.mark.skipif(IS_HTTPD22, reason="2.2's core keeps require lines itself: "
                                                   "there is no host module and no mod_authz_core")

AUTHZ_24 = ["authz_core", "authz_host"]
PASSWORD = "beside-authz-pass"
ALICE = basic("alice", PASSWORD)            # in the group staff
BOB = basic("bob", PASSWORD)                # a valid user, not in staff
WRONG = basic("alice", "not-the-password")


def module_location(path, require, extra=""):
    return (f'<Location {path}>\n  AuthType Basic\n  AuthName "Dalmet"\n'
            f"  MovariAuthUserFile {{root}}/users\n  MovariAuthGroupFile {{root}}/groups\n"
            f"{extra}  {require}\n</Location>\n")


STOCK = """
<Directory />
  Require all denied
</Directory>
<Directory "{root}/htdocs">
  Require all granted
</Directory>
<FilesMatch "^\\.ht">
  Require all denied
</FilesMatch>
<Location /local>
  Require local
</Location>
<Location /by-ip>
  Require ip 127.0.0.1
</Location>
<Location /elsewhere>
  Require ip 192.0.2.1
</Location>
<Location /closed>
  Require all denied
</Location>
""" + module_location("/members", "Require valid-user") \
    + module_location("/staff", "Require group staff") \
    + module_location("/closed/members", "Require valid-user") \
    + module_location("/posts", "</Limit>", extra="  <Limit POST>\n    Require valid-user\n") \
    + """
<Location /members/open>
  Require all granted
</Location>
"""

FILES = {"users": htpasswd_line("alice", PASSWORD) + htpasswd_line("bob", PASSWORD),
         "groups": "staff: alice\n",
         "htdocs/page.html": "page\n",
         "htdocs/.htsecret": "secret\n",
         "htdocs/members/page.html": "page\n",
         "htdocs/members/.htsecret": "secret\n"}


@pytest.fixture(scope="module", params=[False, True], ids=["authz-core-first", "require22-first"])
def server(request):
    s = Httpd(STOCK, extra_modules=AUTHZ_24, files=FILES, host_first=request.param).start()
    yield s
    s.cleanup()


@pytest.mark.parametrize("path, status", [
    ("/", 200),
    ("/page.html", 200),
    ("/.htsecret", 403),       # <FilesMatch "^\.ht"> Require all denied
    ("/local", 200),
    ("/by-ip", 200),
    ("/elsewhere", 403),
    ("/closed", 403),
    ("/posts", 200),           # the module's line is for POST only: 2.4 decides alone
])
def test_stock_pages_keep_their_answers(server, path, status):
    r, entry, _ = attempt(server, path, ALICE)
    assert r.status == status
    assert r.header_values("WWW-Authenticate") == []
    assert entry["user"] == "-"              # no authentication ran


@pytest.mark.parametrize("method, path, authorization, status, user", [
    ("GET", "/members", None, 401, None),
    ("GET", "/members", WRONG, 401, None),
    ("GET", "/members", BOB, 200, "bob"),
    ("GET", "/members/page.html", ALICE, 200, "alice"),
    ("GET", "/staff", ALICE, 200, "alice"),
    ("GET", "/staff", BOB, 401, None),
    ("POST", "/posts", None, 401, None),
    ("POST", "/posts", BOB, 200, "bob"),
    # A nested 2.4 "Require all granted" does not spare the inherited module login.
    ("GET", "/members/open", None, 401, None),
    ("GET", "/members/open", BOB, 200, "bob"),
])
def test_module_locations_challenge_and_admit(server, method, path, authorization, status, user):
    r, _, _ = attempt(server, path, authorization, method=method,
                      body=b"x" if method == "POST" else b"")
    assert r.status == status
    if status == 401:
        assert any(v.startswith("Basic ") for v in r.header_values("WWW-Authenticate"))
    else:
        assert r.probe()["user"] == user


@pytest.mark.parametrize("path", ["/closed/members", "/members/.htsecret"])
@pytest.mark.parametrize("authorization", [None, ALICE], ids=["anonymous", "valid-credentials"])
def test_enclosing_denial_holds_inside_module_locations(server, path, authorization):
    r, entry, errors = attempt(server, path, authorization)
    assert r.status == 403
    assert r.header_values("WWW-Authenticate") == []
    assert entry["user"] == "-"
    assert "client denied by server configuration" in errors


def line_number(server, text):
    lines = server.path("httpd.conf").read_text().splitlines()
    return next(n for n, line in enumerate(lines, 1) if line.strip() == text)


@pytest.mark.parametrize("host_first", [False, True], ids=["authz-core-first", "require22-first"])
@pytest.mark.parametrize("lines, earlier, refused", [
    (["Require valid-user", "Require all granted"], "Require valid-user", "Require all granted"),
    (["Require ip 127.0.0.1", "<Limit POST>", "Require group staff", "</Limit>"],
     "Require ip 127.0.0.1", "Require group staff"),
])
def test_a_section_of_both_kinds_is_refused(httpd_config, host_first, lines, earlier, refused):
    body = ('<Location /mixed>\n  AuthType Basic\n  AuthName "Dalmet"\n'
            + "".join(f"  {line}\n" for line in lines) + "</Location>\n")
    s = httpd_config(body, extra_modules=AUTHZ_24, host_first=host_first)
    code, out = s.check_config()
    conf = str(s.path("httpd.conf"))
    assert code != 0
    assert f"Syntax error on line {line_number(s, refused)} of {conf}" in out
    assert f'"{earlier}" (line {line_number(s, earlier)} of {conf})' in out
    assert "any" in out and "all" in out and "enclosing section" in out


@pytest.mark.parametrize("lines, words", [
    (["<RequireAll>", "Require local", "Require valid-user", "</RequireAll>"],
     "cannot stand in <RequireAll>"),
    (["Require not user bob", "Require all granted"], "cannot be negated"),
])
def test_module_words_in_2_4_logic_are_refused(httpd_config, lines, words):
    body = ('<Location /mixed>\n  AuthType Basic\n  AuthName "Dalmet"\n'
            + "".join(f"  {line}\n" for line in lines) + "</Location>\n")
    code, out = httpd_config(body, extra_modules=AUTHZ_24).check_config()
    assert code != 0
    assert words in out


# An alias stands for a line of the module's words that no section holds: the module could
# not decide it, and before the alias was refused its provider granted it to anyone.
@pytest.mark.skipif(IS_HTTPD22, reason="provider aliases (<AuthzProviderAlias>) are "
                                       "mod_authz_core's: 2.2 has none")
@pytest.mark.parametrize("host_first", [False, True], ids=["authz-core-first", "require22-first"])
@pytest.mark.parametrize("alias, lines", [
    ("<AuthzProviderAlias user alice-only alice>", ["Require alice-only"]),
    ("<AuthzProviderAlias group staff-only staff>",
     ["<RequireAny>", "Require staff-only", "Require ip 192.0.2.1", "</RequireAny>"]),
], ids=["user", "group-in-RequireAny"])
def test_an_alias_of_the_module_words_is_refused(httpd_config, host_first, alias, lines):
    body = (f"{alias}\n</AuthzProviderAlias>\n"
            + module_location("/alias", "\n  ".join(lines)))
    s = httpd_config(body, extra_modules=AUTHZ_24, files=FILES, host_first=host_first)
    code, out = s.check_config()
    assert code != 0
    assert f"Syntax error on line {line_number(s, alias)} of {s.path('httpd.conf')}" in out
    assert "cannot be aliased" in out


@pytest.mark.parametrize("line", ["valid-user", "user alice", "group staff"])
def test_the_provider_grants_no_line_of_anyone_else(server, line):
    """A module that asks the provider of the module's words about a line of its own (the
    probe), where none of the module's lines applies: no grant, and a line saying why."""
    r, _, errors = attempt(server, "/page.html", headers=[("X-Probe-Provider", line)])
    assert r.status == 200 and r.probe()["provider"] == "denied"
    assert f'refusing /page.html: "{line.partition(" ")[2]}" reached the provider' in errors


@pytest.mark.parametrize("module", ["authz_user", "authz_groupfile"])
def test_modules_taking_the_same_words_are_refused(httpd_config, module):
    code, out = httpd_config(extra_modules=AUTHZ_24 + [module]).check_config()
    assert code != 0
    assert f"mod_{module}.c" in out and "valid-user|user|group" in out


# Beside mod_authz_core but with none of its lines on the way: the module's verdict is the
# whole answer, and 2.4's authorization is not asked again after authentication.
ONLY_MODULE_LINES = (module_location("/members", "Require valid-user")
                     + module_location("/staff", "Require group staff")
                     + module_location("/lenient", "Require group staff", extra="  MovariAuthAuthoritative Off\n"))


@pytest.mark.parametrize("path, authorization, status", [
    ("/members", None, 401),
    ("/members", ALICE, 200),
    ("/members", WRONG, 401),
    ("/staff", ALICE, 200),
    ("/staff", BOB, 401),
    ("/lenient", BOB, 401),     # the module declines; 2.4's authorization refuses
])
def test_without_2_4_lines_the_module_decides(httpd, path, authorization, status):
    s = httpd(ONLY_MODULE_LINES, extra_modules=AUTHZ_24, files=FILES)
    r, _, _ = attempt(s, path, authorization)
    assert r.status == status
    if status == 200:
        assert r.probe()["user"] == "alice"


# Sub-requests under the module's lines beside 2.4's: a DirectoryIndex candidate takes the
# main request's verdict; an include of a page whose nested section asks for a group is
# authorized by that line (through mod_require22's provider) with the main request's login.
SUB_REQUESTS = """
DirectoryIndex index.html index.htm
AddType text/html .shtml
AddOutputFilter INCLUDES .shtml
<Directory "{root}/htdocs">
  Options +Includes
  Require all granted
</Directory>
""" + module_location("/members", "Require valid-user") + """
<Location /members/staff>
  Require group staff
</Location>
"""


@pytest.fixture(scope="module")
def sub_request_server():
    s = Httpd(SUB_REQUESTS, extra_modules=AUTHZ_24 + ["dir", "include"], probe_everywhere=False,
              files={**FILES, "htdocs/members/index.htm": "members index\n",
                     "htdocs/members/staff.shtml": '<!--#include virtual="/members/staff/list.html" -->',
                     "htdocs/members/staff/list.html": "staff list\n"}).start()
    yield s
    s.cleanup()


@pytest.mark.parametrize("path, authorization, shown", [
    ("/members/", BOB, "members index"),
    ("/members/staff.shtml", ALICE, "staff list"),
    ("/members/staff.shtml", BOB, "[an error occurred while processing this directive]"),
])
def test_sub_requests_under_the_module_lines(sub_request_server, path, authorization, shown):
    s = sub_request_server
    opens = FileOpens(s.path("users"))
    try:
        # Each check opens the user file while it is too young for a kept reading.
        make_fresh(s.path("users"))
        assert attempt(s, "/members/page.html", authorization)[0].status == 200
        one_check = opens.count()
        make_fresh(s.path("users"))
        r, _, _ = attempt(s, path, authorization)
        assert r.status == 200
        assert shown in r.body.decode()
        assert opens.count() == one_check
    finally:
        opens.close()


# Sections of 2.4's own lines alone, asked for as main requests and through sub-requests (a
# DirectoryIndex candidate, also of a POST, which looks it up by GET; an SSI include from an
# open page; the "$" path served as sent): each answers as the same server without the
# module. The server lets a sub-request into the main request's own sections take its
# verdict only while every authorization hook is registered per configuration, as the
# stock modules' are; 2.4's lines on REQUEST_URI or REQUEST_METHOD then differ.
STOCK_SECTIONS = {
    "uri": """Require expr "%{REQUEST_URI} == '/uri/'\"""",
    "method": """Require expr "%{REQUEST_METHOD} == 'POST'\"""",
    "granted": "Require all granted",
    "denied": "Require all denied",
    "local": "Require local",
    "ip": "Require ip 127.0.0.1",
    "elsewhere": "Require ip 192.0.2.1",
    "env": "Require env let_in",
    "all": """<RequireAll>
    Require ip 127.0.0.1
    Require expr "%{REQUEST_URI} =~ m#^/all/#"
  </RequireAll>""",
    "any": """<RequireAny>
    Require ip 192.0.2.1
    Require expr "%{REQUEST_URI} == '/any/'"
  </RequireAny>""",
    "none": """<RequireAll>
    Require all granted
    <RequireNone>
      Require ip 127.0.0.1
    </RequireNone>
  </RequireAll>""",
}
STOCK_ONLY = """
DirectoryIndex index.html
AddType text/html .shtml
AddOutputFilter INCLUDES .shtml
SetEnvIf Request_URI "^/env/" let_in
<Directory "{root}/htdocs">
  Options +Includes
  Require all granted
</Directory>
""" + "".join(f"<Location /{name}>\n  {lines}\n</Location>\n" for name, lines in STOCK_SECTIONS.items())
STOCK_FILES = {path: text for name in STOCK_SECTIONS for path, text in [
    (f"htdocs/{name}/index.html", f"{name} index\n"),
    (f"htdocs/{name}/page.html", f"{name} page\n"),
    (f"htdocs/{name}/page.html$x", f"{name} page named with a dollar\n"),
    (f"htdocs/include/{name}.shtml", f'<!--#include virtual="/{name}/page.html" -->'),
]}


@pytest.fixture(scope="module")
def with_and_without():
    """The same stock sections in a server with the module and in one without it."""
    modules = AUTHZ_24 + ["setenvif", "dir", "include"]
    servers = [Httpd(STOCK_ONLY, extra_modules=modules, files=STOCK_FILES, probe_everywhere=False,
                     load_module=load, load_host=load).start() for load in (True, False)]
    yield servers
    for s in servers:
        s.cleanup()


def answer(server, method, target):
    r = server.request(request_line=f"{method} {target} HTTP/1.1", body=b"x" if method == "POST" else b"")
    return r.status, r.body if r.status == 200 else b""


@pytest.mark.parametrize("name", STOCK_SECTIONS)
@pytest.mark.parametrize("method, target", [
    ("GET", "/{}/"),
    ("POST", "/{}/"),
    ("GET", "/{}/page.html"),
    ("POST", "/{}/page.html"),
    ("GET", "/include/{}.shtml"),
    ("GET", "/{}/page.html$x"),
])
def test_stock_sections_answer_as_without_the_module(with_and_without, name, method, target):
    with_module, without = with_and_without
    target = target.format(name)
    assert answer(with_module, method, target) == answer(without, method, target)


@pytest.mark.parametrize("method, target, shown", [
    ("GET", "/uri/", b"uri index\n"),
    ("POST", "/method/", b"method index\n"),
    ("GET", "/include/uri.shtml", b"[an error occurred while processing this directive]"),
])
def test_stock_sub_requests_take_the_main_requests_verdict(with_and_without, method, target, shown):
    with_module, _ = with_and_without
    assert answer(with_module, method, target) == (200, shown)
