"""The examples of the README and the developer guide, the shipped example configuration and
the manual page's directives, run as they are written: configuration snippets started in the
server under test with requests that check what the text says of them, shell commands parsed,
their programs found, and the runnable ones run."""
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
from collections import namedtuple
from pathlib import Path

import pytest

from auth_helpers import attempt, b64, basic, basic_location, htpasswd_line, messages, module_debug_lines, \
    needs_windows_logon
from harness import (BUILD, IS_HTTPD22, MODULES, REPO, WINE_REFUSES_EVERY_LOGON, Account, Httpd,
                     program_command, program_env, register_secret)
from sign_on_tokens import md5_token
from test_directives import HELP

DOCUMENTS = (REPO / "README.md", REPO / "docs" / "developer-guide.md")
Example = namedtuple("Example", "document line name lang text")
_BLOCK = re.compile(r"^(?:<!-- example: (?P<name>[a-z0-9-]+) -->\n)?```(?P<lang>[a-z]*)\n(?P<text>.*?)^```$",
                    re.M | re.S)


def examples():
    found = []
    for document in DOCUMENTS:
        text = document.read_text()
        for m in _BLOCK.finditer(text):
            line = text.count("\n", 0, m.start("lang")) + 1
            found.append(Example(document.relative_to(REPO), line, m["name"], m["lang"], m["text"]))
    return found


def example(name):
    (found,) = [e for e in examples() if e.name == name]
    return found.text


# --- the accounts every configuration example uses -------------------------------------------
SECRET = register_secret("shared-with-sorvik")
PASSWORDS = {"alice": "alice-pw", "bob": "bob-pw", "carol": "carol-pw"}
for _password in PASSWORDS.values():
    register_secret(_password)
FILES = {
    "movari/users": "".join(htpasswd_line(u, p, "-s") for u, p in PASSWORDS.items()),
    # As the examples' text says: dalmet-users: alice bob, dalmet-visitors: guest.
    "movari/groups": "dalmet-users: alice bob\ndalmet-visitors: guest\ndalmet-editors: alice\n",
    "movari/public.txt": example("public-file"),
    "movari/sso.secret": SECRET + "\n",
    "htdocs/dalmet/reports/index.html": "reports\n",
    "htdocs/dalmet/index.html": "dalmet\n",
}
ACCOUNTS = [Account("lumoradmin", "admin-pw"), Account("ops", "ops-pw", domain="CORP"),
            Account("dave", "dave-pw")]


def token(user, secret=SECRET, offset=0):
    return "MLSO " + b64(user) + ":" + md5_token(secret, int(time.time()) + offset)


def localised(text, load_lines=False):
    """The example with its machine paths moved into the test server's own folder; the
    LoadModule lines are the harness's to write (test_load_lines_name_the_packaged_modules)
    unless `load_lines`."""
    text = text.replace("/etc/apache2/movari/", "{root}/movari/").replace("/var/www/", "{root}/htdocs/")
    return "\n".join(l for l in text.splitlines() if load_lines or not l.startswith("LoadModule ")) + "\n"


def status(server, path, authorization=None, **kw):
    return attempt(server, path, authorization, **kw)[0].status


def challenges(response):
    return response.header_values("WWW-Authenticate")


@pytest.fixture
def started(httpd):
    """Factory: started(*names, **options) starts a server of the named examples."""
    def start(*names, accounts=ACCOUNTS, **options):
        return httpd("\n".join(localised(example(n)) for n in names), files=FILES,
                     accounts=accounts, **options)

    return start


# --- every example has a check ---------------------------------------------------------------
CHECKED = {
    # configuration, started below
    "httpd24", "httpd22", "directory-depth", "trap-dalmet", "trap-dalmet-sso", "locations",
    "authmerging-or", "closed-without-module", "satisfy-any", "user-file-only", "debug-loglevel",
    # files the configuration examples describe
    "public-file", "group-file", "check-files-output",
    # shell commands, parsed and their programs found; the runnable ones run
    "build-package", "cmake-install", "stock-sections", "enable", "disable", "trap-fix", "user-file",
    "mlso-suffix", "configtest", "check-files", "mlso-token",
    # the PAM stacks, the very files the SSSD stage runs
    "pam-sssd", "sssd-local", "sssd-local-target", "pam-unix-only", "pam-winbind", "pam-module-missing",
    "setup", "build-by-hand", "windows-build", "build-22", "one-test-file", "load-test", "test-22", "test-package",
}


def test_every_example_is_named_and_checked():
    found = examples()
    unnamed = [f"{e.document}:{e.line}" for e in found if e.name is None and e.lang in ("apache", "sh", "")]
    assert not unnamed, "examples without a <!-- example: NAME --> line: " + ", ".join(unnamed)
    names = [e.name for e in found if e.name]
    assert sorted(set(names)) == sorted(names), "an example name twice"
    assert set(names) == CHECKED, f"unchecked: {set(names) - CHECKED}; checks without example: {CHECKED - set(names)}"


def test_pam_stacks_are_the_ones_the_sssd_stage_runs():
    import sssd_stage
    active = "".join(l + "\n" for l in sssd_stage.SHIPPED_SERVICE.read_text().splitlines()
                     if l.strip() and not l.startswith("#"))
    assert example("pam-sssd") == active
    assert example("sssd-local") == sssd_stage.SSSD_CONF
    assert example("sssd-local-target") == sssd_stage.PROXY_TARGET_STACK
    assert example("pam-unix-only") == sssd_stage.UNIX_ONLY_STACK


def test_the_missing_module_warning_is_the_one_the_sssd_stage_sees():
    import sssd_stage
    assert example("pam-module-missing") == sssd_stage.missing_module_warning("/lib/x86_64-linux-gnu/security") + "\n"


def test_winbind_stack_is_the_one_the_domain_tests_run(tmp_path):
    from accounts import PAM_SERVICE, write_accounts
    write_accounts(tmp_path, [], winbind=True)
    written = (tmp_path / "pam.d" / PAM_SERVICE).read_text()
    as_shown = [l.split() for l in example("pam-winbind").splitlines()]
    assert [l.split()[:2] + [Path(l.split()[2]).name] for l in written.splitlines()] == as_shown


def test_one_path_convention():
    """The account files live in /etc/apache2/movari/ throughout, in the documents and in the
    shipped files that name them."""
    shipped = [REPO / "debian" / "auth_movari.conf", REPO / "debian" / "README.Debian",
               REPO / "lib" / "nt_logon" / "pam" / "mod_auth_movari2", REPO / "docs" / "mod_auth_movari2.5"]
    for path in list(DOCUMENTS) + shipped:
        text = path.read_text()
        for wrong in ("conf/movari.", "/etc/apache2/movari.", "/etc/movari/", "apache.userfile", "apache.groupfile"):
            assert wrong not in text, f"{path.relative_to(REPO)} names {wrong}"


# --- configuration examples ------------------------------------------------------------------
def test_locations_example(started):
    s = started("locations", hostname="web01.example")
    # /dalmet: the user file, the groups, the public group, the sign-on tokens
    assert status(s, "/dalmet/", basic("alice", "alice-pw")) == 200
    r = attempt(s, "/dalmet/", basic("alice", "wrong"))[0]
    assert r.status == 401 and challenges(r) == ['MLSO realm="Dalmet"', 'Basic realm="Dalmet"']
    assert status(s, "/dalmet/", basic("carol", "carol-pw")) == 401     # in no group named
    r, entry, _ = attempt(s, "/dalmet/", basic("guest", "anything"))   # public, by its group
    assert r.status == 200 and entry["user"] == "guest"
    assert "lmuser=guest; path=/" in r.header_values("Set-Cookie")
    assert status(s, "/dalmet/", headers=[("Cookie", "lmuser=guest")]) == 200
    assert status(s, "/dalmet/", basic("kiosk", "")) == 401   # public, but in no group named
    assert status(s, "/dalmet/", token("alice", offset=-9)) == 200    # clocks 9 s apart
    assert status(s, "/dalmet/", token("alice", offset=-20)) == 401
    # /dalmet/sso: tokens only, challenged for MLSO alone
    r = attempt(s, "/dalmet/sso/")[0]
    assert r.status == 401 and challenges(r) == ['MLSO realm="Dalmet"']
    assert status(s, "/dalmet/sso/", token("alice")) == 200
    r = attempt(s, "/dalmet/sso/", basic("alice", "alice-pw"))[0]
    assert r.status == 401 and challenges(r) == ['MLSO realm="Dalmet"']
    # /admin: system accounts only (the user file's alice is no one there), lumoradmin
    # included; what it refuses is left to others, and here there are none
    if not WINE_REFUSES_EVERY_LOGON:  # the system accounts log on through Windows
        assert status(s, "/admin/", basic("lumoradmin", "admin-pw")) == 200
        assert status(s, "/admin/", basic("CORP\\ops", "ops-pw")) == 200
        assert status(s, "/admin/", basic("dave", "dave-pw")) == 500         # not a user named
        assert status(s, "/admin/", basic("alice", "alice-pw")) == 500
        assert status(s, "/admin/", basic("lumoradmin", "wrong")) == 500


def _debug_lines(s, path):
    return attempt(s, path, basic("dave", "dave-pw"))[2].count("Movari Apache Module in debug mode")


def test_debug_messages_last_as_long_as_the_worker_process(started):
    s = started("locations")
    assert _debug_lines(s, "/dalmet/") == 0
    assert _debug_lines(s, "/dalmet/debug/") >= 1
    assert _debug_lines(s, "/dalmet/") >= 1      # every location, from then on
    s.graceful_restart()
    time.sleep(0.2)  # the old generation's workers finish
    assert _debug_lines(s, "/dalmet/") == 0      # a restart starts with them off


@needs_windows_logon
def test_debug_lines_with_the_log_level_the_text_gives(httpd):
    # 2.2's is the text's "LogLevel debug", for the whole server.
    level = "LogLevel debug\n" if IS_HTTPD22 else example("debug-loglevel")
    s = httpd(level + localised(example("locations")), files=FILES, accounts=ACCOUNTS)
    _, _, errors = attempt(s, "/dalmet/debug/", basic("dave", "dave-pw"))
    lines = module_debug_lines(errors)
    assert "user dave from Basic credentials" in lines
    assert "system logon of dave succeeded: account dave" in lines
    assert "Require valid-user: grants dave" in lines


@pytest.mark.skipif(IS_HTTPD22, reason="2.2's LogLevel is the whole server's")
def test_a_locations_log_level_shows_its_own_requests(httpd):
    text = localised(example("locations")).replace("  MovariAuthDebug On\n",
                                                   "  MovariAuthDebug On\n  " + example("debug-loglevel"))
    s = httpd(text, files=FILES, accounts=ACCOUNTS)
    _, _, errors = attempt(s, "/dalmet/debug/", basic("dave", "dave-pw"))
    assert "user dave from Basic credentials" in module_debug_lines(errors)
    _, _, errors = attempt(s, "/dalmet/", basic("alice", "alice-pw"))
    assert "Movari Apache Module in debug mode" in messages(errors)  # debug mode is on
    assert module_debug_lines(errors) == []                          # but not this location's level


def test_user_file_only_example(started):
    s = started("user-file-only")
    assert status(s, "/partners/", basic("alice", "alice-pw")) == 200   # the user file's
    r, _, errors = attempt(s, "/partners/", basic("dave", "dave-pw"))    # a Linux account
    assert r.status == 401 and "failed login for dave" in messages(errors)
    assert not any(m.startswith("succeeded") for m in messages(errors))


def test_directory_sections_apply_by_depth(started):
    s = started("directory-depth")
    assert status(s, "/dalmet/reports/", basic("bob", "bob-pw")) == 401     # not an editor
    assert status(s, "/dalmet/reports/", basic("alice", "alice-pw")) == 200
    assert status(s, "/dalmet/", basic("bob", "bob-pw")) == 200
    assert status(s, "/dalmet/", basic("carol", "carol-pw")) == 200


def _conf_enabled(httpd_config, names):
    """The two conf-available examples as files of an included folder, under `names`."""
    s = httpd_config("Include {root}/conf-enabled/*.conf\n", files=FILES)
    for block, name in names.items():
        s.write_file(f"conf-enabled/{name}", localised(example(block)).replace("{root}", str(s.root)))
    return s.start()


def _renamed_by_the_fix():
    """What the README's fix renames each file to: its `mv OLD NEW` pairs."""
    return dict(re.findall(r"mv (\S+\.conf) (\S+\.conf)", example("trap-fix")))


def test_conf_available_trap_and_its_fix(httpd_config):
    names = {"trap-dalmet": "dalmet.conf", "trap-dalmet-sso": "dalmet-sso.conf"}
    for block, name in names.items():
        assert example(block).startswith(f"# /etc/apache2/conf-available/{name}\n")
    s = _conf_enabled(httpd_config, names)
    # as the README says: /dalmet applies to /dalmet/sso/ too
    assert status(s, "/dalmet/sso/", basic("alice", "alice-pw")) == 200
    r, _, errors = attempt(s, "/dalmet/sso/", token("alice"))   # no secret to check it with
    assert r.status == 401 and "client used wrong authentication scheme: /dalmet/sso/ MLSO" in errors
    renamed = _renamed_by_the_fix()
    assert set(renamed) == set(names.values())
    enabled = re.search(r"^a2enconf (.*)$", example("trap-fix"), re.M)[1].split()
    assert enabled == [renamed[n][:-len(".conf")] for n in ("dalmet.conf", "dalmet-sso.conf")]
    s = _conf_enabled(httpd_config, {block: renamed[name] for block, name in names.items()})
    r = attempt(s, "/dalmet/sso/", basic("alice", "alice-pw"))[0]
    assert r.status == 401 and challenges(r) == ['MLSO realm="Dalmet"']
    r = attempt(s, "/dalmet/sso/")[0]
    assert r.status == 401 and challenges(r) == ['MLSO realm="Dalmet"']
    assert status(s, "/dalmet/sso/", token("alice")) == 200
    assert status(s, "/dalmet/", basic("alice", "alice-pw")) == 200


@pytest.mark.skipif(shutil.which("a2enconf", path="/usr/sbin:/usr/bin") is None
                    or not Path("/etc/apache2/apache2.conf").is_file(),
                    reason="needs Debian's apache2 configuration and a2enconf")
def test_the_fix_renames_and_enables_the_files_as_it_says(tmp_path):
    """The README's commands, run on a copy of /etc/apache2 (APACHE_CONFDIR) where the two
    files were enabled as the text says; only the reload is left out."""
    confdir = tmp_path / "apache2"
    shutil.copytree("/etc/apache2", confdir, symlinks=True)
    for block, name in {"trap-dalmet": "dalmet.conf", "trap-dalmet-sso": "dalmet-sso.conf"}.items():
        (confdir / "conf-available" / name).write_text(example(block))
    env = {"APACHE_CONFDIR": str(confdir), "APACHE_STATE_DIRECTORY": str(tmp_path / "state"),
           "PATH": os.environ.get("PATH", "") + ":/usr/sbin:/sbin"}
    (tmp_path / "state").mkdir()
    run = _run_shell("a2enconf -q dalmet dalmet-sso", env)
    assert run.returncode == 0, run.stderr
    fix = "\n".join(l for l in example("trap-fix").splitlines() if "systemctl" not in l)
    run = _run_shell(fix.replace("/etc/apache2/", f"{confdir}/"), env)
    assert run.returncode == 0, run.stdout + run.stderr
    enabled = sorted(p.name for p in (confdir / "conf-enabled").iterdir() if "dalmet" in p.name)
    assert enabled == ["10-dalmet.conf", "20-dalmet-sso.conf"]   # /dalmet read first
    for name in enabled:
        assert (confdir / "conf-enabled" / name).resolve().is_file()


@pytest.mark.parametrize("name", ["httpd24", "httpd22"])
def test_every_directive_example(started, httpd, name):
    if name == "httpd22" and IS_HTTPD22:
        # As an admin of 2.2 does, on Linux and Windows alike: the module in the server's
        # modules folder, loaded by the example's own relative LoadModule line.
        module = {"modules/mod_auth_movari2.so": (MODULES / "mod_auth_movari2.so").read_bytes()}
        probe = f'LoadModule movari_probe_module "{MODULES / "mod_movari_probe.so"}"\n'
        s = httpd(localised(example(name), load_lines=True) + probe, files={**FILES, **module},
                  accounts=ACCOUNTS, load_module=False)
    else:
        s = started(name)
    assert status(s, "/dalmet/", basic("bob", "bob-pw")) == 200
    if name == "httpd24":
        assert status(s, "/dalmet/", basic("bob", "bob-pw"), method="POST") == 401   # not an editor
        assert status(s, "/dalmet/", basic("alice", "alice-pw"), method="POST") == 200
        assert status(s, "/dalmet/", token("alice", secret="change-me")) == 200
    else:
        assert status(s, "/dalmet/", basic("carol", "carol-pw")) == 200             # valid-user
    assert status(s, "/dalmet/", basic("bob", "wrong")) == 401


@pytest.mark.skipif(IS_HTTPD22, reason="AuthMerging and Require ip are 2.4's (mod_authz_core, "
                                       "mod_authz_host): 2.2 has neither")
def test_authmerging_or_after_the_module_line(httpd):
    text = localised(example("authmerging-or"))
    alice, bob = basic("alice", "alice-pw"), basic("bob", "bob-pw")

    def start(*edits):
        conf = text
        for old, new in edits:
            assert old in conf
            conf = conf.replace(old, new)
        return httpd(conf, files=FILES, extra_modules=["authz_core", "authz_host"])

    s = start()
    assert status(s, "/reports/", alice) == 403      # 127.0.0.1 is not in 192.0.2.0/24
    assert status(s, "/reports/public/") == 401
    assert status(s, "/reports/public/", alice) == 200
    assert status(s, "/reports/public/", basic("alice", "wrong")) == 401
    assert status(start(("  AuthMerging Or\n", "")), "/reports/public/", alice) == 403  # both
    assert status(start(("AuthMerging Or", "AuthMerging Off")), "/reports/public/", alice) == 200
    before = start(("    Require valid-user\n    AuthMerging Or\n",
                    "    AuthMerging Or\n    Require valid-user\n"))
    assert status(before, "/reports/public/", alice) == 403
    # Authoritative Off beside an enclosing line that grants: whoever logs in gets in.
    granting = [("192.0.2.0/24", "127.0.0.1"), ("Require valid-user", "Require user alice")]
    for authoritative, bob_status in [("On", 401), ("Off", 200)]:
        s = start(*granting, ("  Require user", f"  MovariAuthAuthoritative {authoritative}\n  Require user"))
        assert status(s, "/reports/public/", alice) == 200
        assert status(s, "/reports/public/", bob) == bob_status


@pytest.mark.skipif(IS_HTTPD22, reason="2.2 applies the require lines again to every DirectoryIndex "
                                        "candidate under a <Location>, for its stock modules too")
def test_httpd24_example_lets_an_editor_write_to_its_directory(httpd):
    # Debian's DirectoryIndex, and an editor who is no reader: the candidates are looked up
    # by GET, and take the write's verdict as they do under the stock modules.
    s = httpd("DirectoryIndex index.html index.cgi index.pl index.php index.xhtml index.htm\n"
              + localised(example("httpd24")), extra_modules=["dir"], probe_everywhere=False,
              files={**FILES, "movari/groups": "dalmet-users: alice bob\ndalmet-editors: carol\n"})
    r, entry, errors = attempt(s, "/dalmet/", basic("carol", "carol-pw"), method="PUT", body=b"x")
    assert (r.status, entry["user"]) == (405, "carol")   # the file handler's answer to a PUT
    assert "not allowed access" not in errors
    assert status(s, "/dalmet/", basic("carol", "carol-pw")) == 401                 # a read


def _load_lines(text):
    return dict(re.findall(r"^LoadModule (\S+) +(\S+)$", text, re.M))


def test_load_lines_name_the_packaged_modules():
    packaged = {}
    for load in (REPO / "debian").glob("*.load"):
        packaged.update(_load_lines(load.read_text()))
    stock = {"authn_core_module", "authz_core_module", "authz_host_module"}
    shown = _load_lines(example("httpd24"))
    assert {k: v for k, v in shown.items() if k not in stock} == packaged
    for module in stock:
        assert shown[module] == f"/usr/lib/apache2/modules/mod_{module[:-len('_module')]}.so"
    assert _load_lines(example("httpd22")) == {"auth_movari_module": "modules/mod_auth_movari2.so"}


def test_shipped_example_configuration(httpd):
    """debian/auth_movari.conf, uncommented, serves as its comments say."""
    s = httpd(localised(_shipped_example()), files=FILES)
    assert status(s, "/dalmet/", basic("bob", "bob-pw")) == 200
    assert status(s, "/dalmet/", basic("bob", "bob-pw"), method="POST") == 401
    assert status(s, "/dalmet/", basic("alice", "alice-pw"), method="POST") == 200
    assert status(s, "/dalmet/", basic("guest", "")) == 401      # public, but not in dalmet-users


def test_manual_page_directive_examples_pass_the_syntax_check(httpd_config):
    page = (REPO / "docs" / "mod_auth_movari2.5").read_text()
    lines = re.findall(r"^\.RS\n\.nf\n(Movari\S+ .*)\n\.fi\n\.RE$", page, re.M)
    assert [l.split()[0] for l in lines] == list(HELP)  # each directive once, as the module declares them
    s = httpd_config("<Location /m>\n  AuthType Basic\n  AuthName m\n"
                     + "".join(f"  {l.replace('/etc/apache2/movari/', '{root}/movari/')}\n" for l in lines)
                     + "  Require valid-user\n</Location>\n", files=FILES)
    code, out = s.check_config()
    assert code == 0, out


def _manual_page_sections():
    """The manual page's EXAMPLES: its blocks that are whole sections."""
    page = (REPO / "docs" / "mod_auth_movari2.5").read_text()
    return re.findall(r"^\.nf\n(<IfModule .*?)^\.fi$", page, re.M | re.S)


def _shipped_example():
    """debian/auth_movari.conf as it is once its "#"s are removed."""
    text = (REPO / "debian" / "auth_movari.conf").read_text()
    return "\n".join(l[1:] for l in text.splitlines() if re.match(r"#(<|  )", l)) + "\n"


# Every configuration the admin's documents show, and the shipped example.
CONFIGURATIONS = {**{e.name: e.text for e in examples() if e.lang == "apache"},
                  **{f"manual-page-{i}": text for i, text in enumerate(_manual_page_sections(), 1)},
                  "debian/auth_movari.conf": _shipped_example()}


class WithoutTheModule(Httpd):
    """The server as `apt-get remove` leaves it: neither this module nor mod_require22 (on
    2.4 Debian's stock authorization stays: authz_core, authz_host, access_compat)."""

    def __init__(self, body, **options):
        stock = ["authz_host"] if IS_HTTPD22 else ["authz_core", "authz_host", "access_compat"]
        super().__init__(body, load_host=False, extra_modules=stock, **options)

    def _load_lines(self):
        return [l for l in super()._load_lines() if not l.startswith("LoadModule auth_movari_module ")]


@pytest.fixture
def without_module():
    servers = []

    def make(body, start=True, **options):
        servers.append(WithoutTheModule(body, files=FILES, **options))
        return servers[-1].start() if start else servers[-1]

    yield make
    for server in servers:
        server.cleanup()


@pytest.mark.parametrize("name", sorted(CONFIGURATIONS))
def test_without_the_module_every_example_still_starts(without_module, name):
    """Removing the package leaves these sections in place: the server must still start."""
    code, out = without_module(localised(CONFIGURATIONS[name]), start=False).check_config()
    assert code == 0, out


def test_manual_page_example_serves_its_group(httpd):
    assert len(_manual_page_sections()) == 2
    s = httpd("\n".join(localised(text) for text in _manual_page_sections()), files=FILES)
    assert status(s, "/dalmet/") == 401
    assert status(s, "/dalmet/", basic("alice", "alice-pw")) == 200
    assert status(s, "/dalmet/", basic("carol", "carol-pw")) == 401     # in no group named


def test_a_location_closed_while_the_module_is_gone(started, without_module):
    s = started("trap-dalmet", "closed-without-module")
    assert status(s, "/dalmet/", basic("alice", "alice-pw")) == 200
    assert status(s, "/dalmet/") == 401
    if IS_HTTPD22:
        pytest.skip("Require all denied is 2.4's (the README's Debian server)")
    s = without_module(localised(example("trap-dalmet") + example("closed-without-module")))
    assert status(s, "/dalmet/", basic("alice", "alice-pw")) == 403
    assert status(s, "/") == 200


def test_require_valid_user_in_other_letter_case(httpd, httpd_config):
    """What the README says each server answers for `Require Valid-User`."""
    readme = " ".join((REPO / "README.md").read_text().split())
    body = basic_location("/m", "MovariAuthUserFile {root}/movari/users", "Require Valid-User")
    if IS_HTTPD22:
        assert 'reason: unknown require directive:…"' in readme
        r, _, errors = attempt(httpd(body, files=FILES), "/m/", basic("alice", "alice-pw"))
        assert r.status == 401
        assert 'access to /m/ failed, reason: unknown require directive:"Valid-User"' in errors
    else:
        assert "Unknown Authz provider: Valid-User" in readme
        code, out = httpd_config(body, files=FILES, extra_modules=["authz_core"]).check_config()
        assert code != 0
        assert re.search(r"AH00526: Syntax error on line \d+ of \S+:\nUnknown Authz provider: Valid-User", out), out


# Each: where Allow admits (the test client's 127.0.0.1, or the example's own address), the
# Satisfy line, the request's path and credentials, and the status and user each server gives.
SATISFY_CASES = [
    ("127.0.0.1", "Any", "/dalmet/status/", None, {"2.4": (200, "-"), "2.2": (200, "-")}),
    ("127.0.0.1", "Any", "/dalmet/status/", "wrong", {"2.4": (200, "-"), "2.2": (200, "-")}),
    ("127.0.0.1", "Any", "/dalmet/status/.htpasswd", None, {"2.4": (200, "-"), "2.2": (200, "-")}),
    ("192.0.2.10", "Any", "/dalmet/status/", None, {"2.4": (401, "-"), "2.2": (401, "-")}),
    ("192.0.2.10", "Any", "/dalmet/status/", "right", {"2.4": (200, "alice"), "2.2": (200, "alice")}),
    ("192.0.2.10", "Any", "/dalmet/status/", "wrong", {"2.4": (401, "alice"), "2.2": (401, "alice")}),
    ("192.0.2.10", "Any", "/dalmet/status/.htpasswd", "right", {"2.4": (403, "-"), "2.2": (200, "alice")}),
    ("127.0.0.1", "All", "/dalmet/status/", None, {"2.4": (401, "-"), "2.2": (401, "-")}),
    ("127.0.0.1", "All", "/dalmet/status/", "right", {"2.4": (200, "alice"), "2.2": (200, "alice")}),
    ("127.0.0.1", "All", "/dalmet/status/.htpasswd", "right", {"2.4": (403, "-"), "2.2": (200, "alice")}),
    ("192.0.2.10", "All", "/dalmet/status/", "right", {"2.4": (403, "-"), "2.2": (403, "-")}),
]
# Debian's denial of the .ht files on each server (2.2's is its stock httpd.conf's).
HT_DENIAL = ('<FilesMatch "^\\.ht">\n' + ("  Order allow,deny\n  Deny from all\n  Satisfy All\n" if IS_HTTPD22
                                          else "  Require all denied\n") + "</FilesMatch>\n")


@pytest.mark.parametrize("allowed,satisfy", sorted({(c[0], c[1]) for c in SATISFY_CASES}))
def test_satisfy_any_lets_an_address_in_without_a_login(httpd, allowed, satisfy):
    shown = example("satisfy-any")
    assert "Allow from 192.0.2.10" in shown and "Satisfy Any" in shown
    conf = localised(shown).replace("192.0.2.10", allowed).replace("Satisfy Any", f"Satisfy {satisfy}")
    s = httpd(HT_DENIAL + conf, files={**FILES, "htdocs/dalmet/status/.htpasswd": "alice:x\n"},
              extra_modules=["authz_host"] if IS_HTTPD22 else ["authz_core", "access_compat"])
    server = "2.2" if IS_HTTPD22 else "2.4"
    for _, _, path, password, answers in [c for c in SATISFY_CASES if c[:2] == (allowed, satisfy)]:
        credentials = basic("alice", "alice-pw" if password == "right" else "wrong") if password else None
        r, entry, errors = attempt(s, path, credentials)
        assert (r.status, entry["user"]) == answers[server], (path, password)
        if r.status == 403:
            assert challenges(r) == [] and "client denied by server configuration" in errors
        if allowed == "127.0.0.1" and satisfy == "Any":
            assert errors == ""     # the module was not asked


# --- files the text shows --------------------------------------------------------------------
def test_file_examples_are_the_files_the_configuration_examples_use(httpd):
    """The public-access file the README shows lets the examples' guest in, and the group
    file it shows has the members its text lists."""
    assert "dalmet-visitors" in example("public-file").split()
    groups = example("group-file")
    s = httpd("<Location /g>\n  AuthType Basic\n  AuthName g\n  MovariAuthUserFile {root}/movari/users\n"
              "  MovariAuthGroupFile {root}/groups\n  Require group dalmet-editors\n</Location>\n",
              files={**FILES, "groups": groups,
                     "movari/users": "".join(htpasswd_line(u, "pw", "-s") for u in "alice bob dave erin frank gina".split())})
    for user, granted in [("alice", True), ("dave", True), ("erin", True), ("frank", True), ("gina", True),
                          ("bob", False)]:
        assert (status(s, "/g/", basic(user, "pw")) == 200) == granted, user


# --- shell commands --------------------------------------------------------------------------
# The commands that run them: the token tool is the build's (on Windows, under wine), the
# checker a script of the tree, which runs on the host.
SHIPPED_PROGRAMS = {"movari-mlso-token": program_command(BUILD / "programs" / "mlso_token" / "movari-mlso-token"),
                    "movari-check-files": [str(REPO / "programs" / "movari_check_files" / "movari_check_files.py")]}
SHELL_WORDS = {"cd", "export", "for", "do", "done", "if", "then", "fi", "test", "[", "echo"}
# The admin's init system, which a build root (tools/check-bare-machine.sh) may not have.
ADMIN_MACHINE = {"systemctl"}
SHELL_BLOCKS = sorted(e.name for e in examples() if e.lang == "sh")


def _commands(text):
    """The program each simple command of a shell block starts (operators inside quotes,
    such as a pattern's "|", are part of their word)."""
    joined = re.sub(r"\\\n", " ", text)
    joined = re.sub(r"\|\s*\n", "| ", joined).replace("$(", "; ")
    for line in joined.splitlines():
        lexer = shlex.shlex(line, posix=True, punctuation_chars=True)
        lexer.whitespace_split = True
        words = []
        for token in list(lexer) + [";"]:
            if token and set(token) <= set("&|;()"):
                while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
                    words.pop(0)
                if words:
                    yield words[0]
                words = []
            else:
                words.append(token)


def _found(program):
    if program in SHELL_WORDS or program in SHIPPED_PROGRAMS or program in ADMIN_MACHINE:
        return True
    if "/" in program and not program.startswith("/"):
        return (REPO / program).is_file() and os.access(REPO / program, os.X_OK)
    return shutil.which(program, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin") is not None


@pytest.mark.parametrize("name", SHELL_BLOCKS)
def test_shell_examples_parse_and_name_programs_that_exist(name):
    text = example(name)
    parsed = subprocess.run(["bash", "-n"], input=text, capture_output=True, text=True)
    assert parsed.returncode == 0, parsed.stderr
    missing = [p for p in _commands(text) if not _found(p)]
    assert not missing, f"{name} starts programs that do not exist: {missing}"
    named = re.findall(r"(?<![\w/.$-])((?:tools|tests|programs|docs|lib)/[\w./-]*[\w])", text)
    assert [p for p in named if not (REPO / p).exists()] == [], f"{name} names files the tree does not hold"


@pytest.mark.skipif(shutil.which("apache2ctl", path="/usr/sbin:/usr/bin") is None
                    or not Path("/etc/apache2/apache2.conf").is_file(),
                    reason="needs Debian's apache2 configuration and apache2ctl")
def test_the_stock_sections_listing_finds_them(tmp_path):
    """The README's listing, run on a copy of /etc/apache2 (APACHE_CONFDIR, as Debian's own
    configuration: it lists nothing there) and then with a stock section in an enabled file
    and in a .htaccess file under the document root."""
    confdir = tmp_path / "apache2"
    shutil.copytree("/etc/apache2", confdir, symlinks=True)
    # The copy's run, lock and log folders are the test's own, made here: apache2ctl makes
    # missing ones and gives them to www-data, which only root can do, and configtest wants
    # the log folder.
    envvars = confdir / "envvars"
    envvars.write_text(re.sub(r"/var/(run|lock|log)/apache2", lambda m: f"{tmp_path}/{m[1]}",
                              envvars.read_text()))
    for folder in ("run/socks", "lock", "log"):
        (tmp_path / folder).mkdir(parents=True)
    www = tmp_path / "www"
    (www / "html" / "p").mkdir(parents=True)
    env = {"APACHE_CONFDIR": str(confdir), "PATH": os.environ.get("PATH", "") + ":/usr/sbin:/sbin"}
    includes = _run_shell("apache2ctl -t -D DUMP_INCLUDES", env)
    assert includes.returncode == 0, includes.stderr  # else the listing below reads no file
    command = example("stock-sections").replace("/var/www", str(www))
    run = _run_shell(command, env)
    assert (run.returncode, run.stdout) == (1, ""), run.stderr
    (confdir / "conf-enabled" / "stock.conf").write_text(
        '<Location /stock>\n  AuthType Basic\n  AuthName "stock"\n  AuthBasicProvider file\n'
        '  AuthUserFile /etc/apache2/htusers\n  Require valid-user\n</Location>\n')
    (www / "html" / "p" / ".htaccess").write_text('AuthType basic\nAuthName "p"\nAuthGroupFile /etc/apache2/groups\n'
                                                  'Require group staff\n')
    run = _run_shell(command, env)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        f"{confdir}/conf-enabled/stock.conf:2:  AuthType Basic",
        f"{confdir}/conf-enabled/stock.conf:4:  AuthBasicProvider file",
        f"{confdir}/conf-enabled/stock.conf:5:  AuthUserFile /etc/apache2/htusers",
        f"{www}/html/p/.htaccess:1:AuthType basic",
        f"{www}/html/p/.htaccess:3:AuthGroupFile /etc/apache2/groups"]


def test_enabling_and_undoing_are_what_the_package_tests_and_readme_debian_do():
    """The README's and README.Debian's commands agree, and the package tests run the same
    ones: enabling in a fresh root, undoing on a copy of /etc/apache2."""
    def commands(text):
        return [l.split(" #")[0].strip() for l in text.splitlines() if l.strip().startswith("a2")]
    readme = commands(example("enable"))
    debian = commands((REPO / "debian" / "README.Debian").read_text())
    assert readme == debian[:len(readme)]
    root_test = (REPO / "tools" / "test-package-root.sh").read_text()
    for command in readme:
        assert f"in_root {command}" in root_test or f"{command} &&" in root_test, command
    undo = commands(example("disable"))
    assert undo == debian[len(readme):len(readme) + len(undo)]
    package_test = (REPO / "tools" / "test-package.sh").read_text()
    for command in undo:
        assert f'env APACHE_CONFDIR="$1" APACHE_STATE_DIRECTORY="$2" {command}' in package_test, command


def test_the_package_test_builds_as_the_readme_says():
    """The README's build commands are the ones the package test runs in a fresh root with
    only the Build-Depends (its installation is apt-get's in another root)."""
    root_test = (REPO / "tools" / "test-package-root.sh").read_text()
    build = [l.split(" #")[0].strip() for l in example("build-package").splitlines()
             if not l.startswith("apt-get install ")]
    assert build and [c for c in build if c not in root_test] == []


def _run_shell(text, env=None):
    return subprocess.run(["bash", "-o", "pipefail", "-c", text], capture_output=True, text=True, timeout=60,
                          env={**os.environ, **(env or {})})


def _with_programs(text, root):
    """The shell text with the programs of the build under test (on Windows: under wine; run
    it with program_env()) and the examples' folder in the server's."""
    for program, command in SHIPPED_PROGRAMS.items():
        text = re.sub(rf"(^|\| |\|\n  )\b{program}\b", lambda m, c=shlex.join(command): m[1] + c, text,
                      flags=re.M)
    return text.replace("/etc/apache2/movari/", f"{root}/movari/")


def test_the_token_example_answers_as_it_says(started):
    s = started("locations")
    text = _with_programs(example("mlso-token"), s.root).replace("http://127.0.0.1/", f"http://127.0.0.1:{s.port}/")
    commands = re.split(r"\n(?=\S)", text.strip())
    assert len(commands) == 3
    said = [_run_shell(c, program_env()) for c in commands]
    for run in said:
        assert run.returncode == 0, run.stderr
    assert said[0].stdout.startswith("MLSO " + b64("alice") + ":")
    assert said[1].stdout == "200\n"
    assert said[2].stdout == "401\n"


def test_the_checker_example_prints_what_the_readme_shows():
    # A folder the server's user may enter, as -s www-data checks.
    tmp_path = Path(tempfile.mkdtemp(prefix="movari-doc-"))
    movari = tmp_path / "movari"
    movari.mkdir()
    (movari / "users").write_text(htpasswd_line("alice", "pw", "-s") + htpasswd_line("eve", "pw", "-s")
                                  + htpasswd_line("bob", "pw", "-s") + htpasswd_line("eve", "other", "-s"))
    (movari / "groups").write_text("dalmet-users: alice\ndalmet-editors: alice\nstaff : bob\n")
    (movari / "public.txt").write_bytes(b"alice\r\nguest\n")
    tmp_path.chmod(0o755)
    text = _with_programs(example("check-files"), tmp_path)
    if os.geteuid() != 0:  # only root may read as another user; the listing is the same
        text = text.replace("-s www-data ", "")
    run = _run_shell(text)
    expected = example("check-files-output").replace("/etc/apache2/movari/", f"{tmp_path}/movari/")
    shutil.rmtree(tmp_path)
    assert run.returncode == 1, run.stderr
    assert run.stdout == expected
