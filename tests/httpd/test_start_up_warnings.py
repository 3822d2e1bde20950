"""Start-up warnings for mistakes the server accepts, each naming the file and line of the
directive: in `configtest` (-t) and once in the error log of a server that starts anyway."""
import os

import pytest

from auth_helpers import attempt, basic, htpasswd_line, messages
from harness import IS_WINDOWS, has_module, parse_error_log, worker_user

MLSO_NO_SECRET = ("AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on token can be "
                  "checked here (each is answered 500), and browsers are asked for Basic passwords instead")
MLSO_NOBODY = ("AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on token can be "
               "checked here (each is answered 500), and with MovariAuthDisableBasic On nobody can log in")
STOCK_UNUSED = ("{} does nothing here: mod_auth_movari2 authenticates this section, with MovariAuthUserFile, "
                "MovariAuthGroupFile and MovariAuthPublicFile as its files")
STOCK_BASIC = ("{} belongs to mod_auth_basic, which is loaded and may take the Basic credentials of this "
               "section instead of mod_auth_movari2: disable it (a2dismod -f auth_basic) and use "
               "MovariAuthUserFile")
UNREADABLE = "{} {} cannot be read by the server's workers (user {}): {}"
REPLACED = ("<Location {short}> replaces the module settings of the earlier <Location {long}> ({where}) for "
            "every path under {long}: the server applies <Location> sections in the order of the "
            "configuration and the last one that matches wins, so place <Location {long}> after this one")


def section(opening, *directives):
    kind = opening.split()[0]
    return f"<{opening}>\n" + "".join(f"  {d}\n" for d in directives) + f"</{kind}>\n"


def where(server, text, nth=0):
    """ "file:line" of the nth line of the server's configuration that holds text."""
    conf = server.root / "httpd.conf"
    lines = [i + 1 for i, line in enumerate(conf.read_text().splitlines()) if text in line]
    return f"{conf}:{lines[nth]}"


def module_warnings(text):
    """The module's warnings in text, "file:line: message" each."""
    return [e.message for e in parse_error_log(text) if e.level in ("warn", "warning")
            and e.message.startswith(("/", "<"))]


def warnings_of(server):
    """The warnings of -t (which must still pass) and of a start (which must still start),
    checked to be the same list."""
    code, out = server.check_config()
    assert code == 0 and "Syntax OK" in out, out
    tested = module_warnings(out)
    server.start()
    started = module_warnings(server.error_log())
    assert started == tested  # once each at start-up: not for the server's first reading too
    return started


def without_warnings(server):
    assert warnings_of(server) == []


AUTH = ('AuthName "Dalmet"', "Require valid-user")


# ---- AuthType MLSO without a secret ---------------------------------------------------

def test_sign_on_without_a_secret(httpd_config):
    s = httpd_config(section("Location /sso", "AuthType MLSO", *AUTH, "MovariAuthDebug Off")
                     + section("Location /sso-only", "AuthType MLSO", *AUTH, "MovariAuthDisableBasic On")
                     + section("Location /fine", "AuthType MLSO", *AUTH, "MovariAuthSharedSecret s3cret")
                     + section("Location /basic", "AuthType Basic", *AUTH, "MovariAuthDebug Off"))
    assert warnings_of(s) == [f"{where(s, 'AuthType MLSO', 0)}: {MLSO_NO_SECRET}",
                              f"{where(s, 'AuthType MLSO', 1)}: {MLSO_NOBODY}"]


@pytest.mark.parametrize("secret, warned", [(True, False), (False, True)])
def test_sign_on_in_a_section_without_module_directives(httpd_config, secret, warned):
    # Which record applies there is not in the files: only a secret nowhere is named.
    other = section("Location /other", "AuthType Basic", *AUTH,
                    "MovariAuthSharedSecret s3cret" if secret else "MovariAuthDebug Off")
    s = httpd_config(other + section("Location /sso", "AuthType MLSO", *AUTH))
    found = warnings_of(s)
    assert found == ([f"{where(s, 'AuthType MLSO')}: {MLSO_NO_SECRET}"] if warned else [])


def test_a_nested_section_takes_the_enclosing_record_of_the_module(httpd_config):
    s = httpd_config(section('Directory "{root}/htdocs"', "AuthType Basic", *AUTH,
                             "MovariAuthSharedSecret s3cret")
                     + "<Directory \"{root}/htdocs/sub\">\n  <Files x.html>\n    AuthType MLSO\n"
                       "  </Files>\n</Directory>\n")
    without_warnings(s)


# ---- the server's own Basic directives ------------------------------------------------

@pytest.mark.skipif(not has_module("authn_file"), reason="this server has no mod_authn_file")
def test_stock_directives_that_do_nothing(httpd_config):
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH, "AuthUserFile {root}/htusers",
                             "MovariAuthUserFile {root}/users")
                     + section("Location /b", "AuthType Basic", *AUTH, "AuthUserFile {root}/htusers",
                               "MovariAuthAuthoritative Off")  # passed on: mod_authn_file's own
                     + section("Location /c", "AuthType Digest", *AUTH, "AuthUserFile {root}/htusers",
                               "MovariAuthDebug Off"),
                     extra_modules=["authn_file"])
    s.write_file("users", htpasswd_line("alice", "alice-pw"))
    assert warnings_of(s) == [f"{where(s, 'AuthUserFile', 0)}: {STOCK_UNUSED.format('AuthUserFile')}"]
    r, _, _ = attempt(s, "/a", basic("alice", "alice-pw"))
    assert r.status == 200  # what started before starts still


@pytest.mark.skipif(not has_module("auth_basic"), reason="this server has no mod_auth_basic")
def test_stock_directives_beside_mod_auth_basic(httpd_config):
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH, "AuthBasicProvider file",
                             "AuthUserFile {root}/htusers", "MovariAuthDebug Off"),
                     extra_modules=["auth_basic", "authn_file"])
    assert warnings_of(s) == [
        f"{where(s, 'AuthBasicProvider')}: {STOCK_BASIC.format('AuthBasicProvider')}",
        f"{where(s, 'AuthUserFile')}: {STOCK_BASIC.format('AuthUserFile')}"]


# ---- account files the workers cannot read -------------------------------------------

def test_account_files_the_workers_cannot_read(httpd_config):
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH,
                             "MovariAuthUserFile {root}/users",
                             "MovariAuthGroupFile {root}/missing",
                             "MovariAuthPublicFile {root}/folder")
                     + section("Location /b", "AuthType Basic", *AUTH, "MovariAuthGroupFile groups"))
    s.write_file("users", htpasswd_line("alice", "alice-pw"))
    s.write_file("groups", "staff: alice\n")  # relative: under the server root
    (s.root / "folder").mkdir()
    # Apache for Windows has no User: its workers are threads of the server's own account;
    # and Windows opens no folder as a file.
    account = "this process's" if IS_WINDOWS else worker_user() or __import__("pwd").getpwuid(os.geteuid()).pw_name
    assert warnings_of(s) == [
        f"{where(s, 'MovariAuthGroupFile')}: "
        + UNREADABLE.format("MovariAuthGroupFile", s.root / "missing", account, "No such file or directory"),
        f"{where(s, 'MovariAuthPublicFile')}: "
        + UNREADABLE.format("MovariAuthPublicFile", s.root / "folder", account,
                            "Permission denied" if IS_WINDOWS else "not a regular file")]


@pytest.mark.skipif(worker_user() is None, reason="the workers run as the caller: not started as root, "
                                                  "or Apache for Windows, which has no User")
def test_account_files_are_checked_as_the_workers(httpd_config):
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH,
                             "MovariAuthGroupFile {root}/groups", "MovariAuthPublicFile {root}/private/public"))
    s.write_file("groups", "staff: alice\n", mode=0o600)     # root's alone
    s.write_file("private/public", "guest\n")
    os.chmod(s.root / "private", 0o700)                      # a folder the workers cannot enter
    assert warnings_of(s) == [
        f"{where(s, 'MovariAuthGroupFile')}: "
        + UNREADABLE.format("MovariAuthGroupFile", s.root / "groups", worker_user(), "Permission denied"),
        f"{where(s, 'MovariAuthPublicFile')}: "
        + UNREADABLE.format("MovariAuthPublicFile", s.root / "private/public", worker_user(),
                            "Permission denied")]


def test_a_missing_group_file_at_run_time_is_named(httpd):
    s = httpd(section("Location /g", "AuthType Basic", *AUTH[:1], "Require group staff",
                      "MovariAuthUserFile {root}/users", "MovariAuthGroupFile {root}/groups"),
              files={"users": htpasswd_line("alice", "alice-pw"), "groups": "staff: alice\n"})
    r, _, _ = attempt(s, "/g", basic("alice", "alice-pw"))
    assert r.status == 200
    os.remove(s.root / "groups")
    r, _, errors = attempt(s, "/g", basic("alice", "alice-pw"))
    assert r.status in (401, 500)  # undecided here; the server's own answer
    named = [m for m in messages(errors) if m.endswith(f"Could not open group file: {s.root}/groups")]
    # The server's words for the error: the C library's, or on Windows (wine's) system's.
    assert len(named) == 1 and ("File not found" if IS_WINDOWS else "No such file or directory") in named[0], errors


# ---- a later, shorter <Location> -------------------------------------------------------

@pytest.mark.parametrize("first, second, warned", [
    ("/dalmet/sso/", "/dalmet", True),    # the trap: the shorter one comes last and wins
    ("/dalmet/sso", "/dalmet/", True),
    ("/dalmet/sso/", "/", True),
    ("/dalmet", "/dalmet/sso/", False),   # the right order
    ("/dalmetx", "/dalmet", False),       # no path under /dalmet
    ("/dalmet/sso/", "/dalmet/sso/", False),
])
def test_a_later_shorter_location_replaces_a_longer_one(httpd_config, first, second, warned):
    s = httpd_config(section(f"Location {first}", "AuthType MLSO", *AUTH, "MovariAuthSharedSecret s3cret")
                     + section(f"Location {second}", "AuthType Basic", *AUTH, "MovariAuthDebug Off"))
    found = warnings_of(s)
    expected = []
    if warned:
        expected = [f"{where(s, f'<Location {second}>', -1)}: "
                    + REPLACED.format(short=second, long=first, where=where(s, f"<Location {first}>"))]
    assert found == expected


def test_locations_without_module_directives_or_with_patterns_are_not_compared(httpd_config):
    s = httpd_config(section("Location /dalmet/sso/", "AuthType MLSO", *AUTH, "MovariAuthSharedSecret s3cret")
                     + section("Location /dalmet", "Header set X-A 1")
                     + section("Location ~ ^/dal", "AuthType Basic", *AUTH, "MovariAuthDebug Off")
                     + section("LocationMatch ^/", "AuthType Basic", *AUTH, "MovariAuthDebug Off"),
                     extra_modules=["headers"])
    without_warnings(s)


def test_a_virtual_hosts_location_comes_after_the_main_servers(httpd_config):
    vhost = ("<VirtualHost 127.0.0.1:*>\n"
             + section("Location /dalmet", "AuthType Basic", *AUTH, "MovariAuthDebug Off")
             + "</VirtualHost>\n")
    s = httpd_config(vhost + section("Location /dalmet/sso/", "AuthType MLSO", *AUTH,
                                     "MovariAuthSharedSecret s3cret"))
    assert warnings_of(s) == [
        f"{where(s, '<Location /dalmet>')}: "
        + REPLACED.format(short="/dalmet", long="/dalmet/sso/", where=where(s, "<Location /dalmet/sso/>"))]


# ---- restarts --------------------------------------------------------------------------

def test_a_graceful_restart_warns_again_once(httpd):
    s = httpd(section("Location /sso", "AuthType MLSO", *AUTH, "MovariAuthDebug Off"))
    first = module_warnings(s.error_log())
    assert first == [f"{where(s, 'AuthType MLSO')}: {MLSO_NO_SECRET}"]
    s.graceful_restart()
    assert module_warnings(s.error_log()) == first * 2
    r, _, _ = attempt(s, "/sso")
    assert r.status == 401  # and serves as before
