"""Start-up warnings for mistakes the server accepts, each naming the file and line of the
directive: in `configtest` (-t) and once in the error log of a server that starts anyway."""
import os
import time

import pytest

from auth_helpers import attempt, b64, basic, htpasswd_line, messages, section
from harness import IS_WINDOWS, WINE_REFUSES_EVERY_LOGON, Account, cmake_cache, has_module, parse_error_log, worker_user
from sign_on_tokens import md5_token

MLSO_NO_SECRET = ("AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on token can be "
                  "checked here (each is answered 500), and browsers are asked for Basic passwords instead")
MLSO_NOBODY = ("AuthType MLSO without a MovariAuthSharedSecret for this section: no sign-on token can be "
               "checked here (each is answered 500), and with MovariAuthDisableBasic On nobody can log in")
MLSO_INHERITED = ("AuthType MLSO (from {where}) without a MovariAuthSharedSecret for this section, whose module "
                  "settings are its own: no sign-on token can be checked here (each is answered 500), and browsers "
                  "are asked for Basic passwords instead")
STOCK_TAKEN = ("{d} is written for the server's own modules, but mod_auth_movari2 authenticates this AuthType {t} "
               "section (mod_auth_basic is not loaded): its logins are checked against MovariAuthUserFile and the "
               "system logon instead; the module's counterpart of {d} is {c}")
NEGATIVE_TOLERANCE = ("MovariAuthTimeTolerance {} is below 0: no sign-on token is accepted where this section "
                      "applies")
GROUP_UNDECIDED = ("Require group without a MovariAuthGroupFile for this section: the module finds no group, and "
                   "leaves every request that reaches this line to other modules (500 when none decides), even "
                   "where a later line would grant")
STOCK_BASIC = ("{} belongs to mod_auth_basic, which is loaded and may take the Basic credentials of this "
               "section instead of mod_auth_movari2: disable it (a2dismod -f auth_basic) and use "
               "MovariAuthUserFile")
PAM_SERVICE = "mod_auth_movari2"
PAM_MODULE_MISSING = ("{name}, which the system logon's PAM service mod_auth_movari2 names, is not installed (no "
                      "{path}): every system logon is refused as \"logon service or module missing\"; install "
                      "{package}, or name the modules of your account service in that file")
PAM_FILE_MISSING = ("no such file: PAM checks every system logon with its service \"other\" instead of "
                    "mod_auth_movari2; install the module's service file there (lib/nt_logon/pam/mod_auth_movari2 "
                    "in its source)")
UNREADABLE = "{} {} cannot be read by the server's workers (user {}): {}"
REPLACED = ("<Location {short}> replaces the module settings of the earlier <Location {long}> ({where}) for "
            "every path under {long}: the server applies <Location> sections in the order of the "
            "configuration and the last one that matches wins, so place <Location {long}> after this one")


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


def token(user, secret):
    return "MLSO " + b64(user) + ":" + md5_token(secret, int(time.time()))


def test_a_deeper_directory_with_module_settings_of_its_own_needs_its_own_secret(httpd_config):
    # The module's record is replaced whole, the AuthType is merged: /app/admin takes
    # AuthType MLSO from /app and no secret from anywhere.
    s = httpd_config(section('Directory "{root}/htdocs/app"', "AuthType MLSO", *AUTH, "MovariAuthSharedSecret s3cret")
                     + section('Directory "{root}/htdocs/app/admin"', "MovariAuthAuthoritative Off")
                     + section('Directory "{root}/htdocs/app/ok"', "MovariAuthSharedSecret s3cret")
                     + section('Directory "{root}/htdocs/app/plain"', "Options None"),
                     files={f"htdocs/app/{d}/index.html": "x\n" for d in ("admin", "ok", "plain")})
    assert warnings_of(s) == [
        f"{where(s, 'app/admin')}: " + MLSO_INHERITED.format(where=where(s, "AuthType MLSO"))]
    for path, answer in [("/app/admin/", 500), ("/app/ok/", 200), ("/app/plain/", 200)]:
        assert attempt(s, path, token("alice", "s3cret"))[0].status == answer, path


# ---- a negative tolerance ---------------------------------------------------------------

@pytest.mark.parametrize("value, warned", [("-1", True), ("-2147483648", True), ("0", False), ("5", False)])
def test_a_negative_time_tolerance(httpd_config, value, warned):
    s = httpd_config(section("Location /sso", "AuthType MLSO", *AUTH, "MovariAuthSharedSecret s3cret",
                             f"MovariAuthTimeTolerance {value}"))
    found = warnings_of(s)
    assert found == ([f"{where(s, 'MovariAuthTimeTolerance')}: {NEGATIVE_TOLERANCE.format(value)}"] if warned else [])


# ---- Require group without a group file -------------------------------------------------

def test_require_group_without_a_group_file(httpd_config):
    login = ("AuthType Basic", 'AuthName "Dalmet"', "MovariAuthUserFile {root}/users")
    s = httpd_config(section("Location /none", *login, "Require group staff", "Require valid-user")
                     + section("Location /fine", *login, "MovariAuthGroupFile {root}/groups", "Require group staff")
                     + section("Location /bare", "AuthType Basic", 'AuthName "Dalmet"', "Require group staff")
                     + '<Directory "{root}/htdocs">\n  MovariAuthGroupFile {root}/groups\n'
                       '  <Files x.html>\n    AuthType Basic\n    AuthName x\n    Require group staff\n  </Files>\n'
                       '</Directory>\n'
                     + section('Directory "{root}/htdocs/sub"', *login, "Require group staff"),
                     files={"users": htpasswd_line("alice", "alice-pw"), "groups": "staff: alice\n"})
    # /bare: which record applies there is not in the files, and some section has a group file;
    # x.html takes its directory's; htdocs/sub has a record of its own, without one.
    assert warnings_of(s) == [f"{where(s, 'Require group staff', 0)}: {GROUP_UNDECIDED}",
                              f"{where(s, 'Require group staff', 4)}: {GROUP_UNDECIDED}"]
    assert attempt(s, "/none", basic("alice", "alice-pw"))[0].status == 500   # as the warning says
    assert attempt(s, "/fine", basic("alice", "alice-pw"))[0].status == 200


@pytest.mark.skipif(not has_module("authz_groupfile") or has_module("authz_core"),
                    reason="2.2's mod_authz_groupfile, which 2.4's mod_require22 cannot stand beside")
def test_require_group_left_to_the_servers_own_group_file(httpd_config):
    s = httpd_config(section("Location /g", "AuthType Basic", 'AuthName "Dalmet"', "MovariAuthUserFile {root}/users",
                             "AuthGroupFile {root}/groups", "Require group staff"),
                     extra_modules=["authz_groupfile"],
                     files={"users": htpasswd_line("alice", "alice-pw"), "groups": "staff: alice\n"})
    taken = STOCK_TAKEN.format(d="AuthGroupFile", t="Basic", c="MovariAuthGroupFile")
    assert warnings_of(s) == [f"{where(s, 'AuthGroupFile')}: {taken}"]
    assert attempt(s, "/g", basic("alice", "alice-pw"))[0].status == 200  # mod_authz_groupfile decides


# ---- the server's own authentication directives ----------------------------------------

@pytest.mark.skipif(not (has_module("authn_file") and has_module("authn_dbm")),
                    reason="this server has no mod_authn_file or mod_authn_dbm")
def test_stock_sections_the_module_takes_say_so(httpd_config):
    """Without mod_auth_basic the module takes every Basic section, also those written for the
    server's own modules: their users are locked out, the system's accounts let in."""
    s = httpd_config(section("Location /stock", "AuthType Basic", *AUTH, "AuthUserFile {root}/htusers")
                     + section("Location /both", "AuthType Basic", *AUTH, "AuthUserFile {root}/htusers",
                               "MovariAuthUserFile {root}/users")
                     + section("Location /passed", "AuthType Basic", *AUTH, "AuthDBMUserFile {root}/htusers.db",
                               "MovariAuthAuthoritative Off")   # nothing behind it reads the file either
                     + section("Location /sso", "AuthType MLSO", *AUTH, "AuthUserFile {root}/htusers",
                               "MovariAuthSharedSecret s3cret")
                     + section("Location /digest", "AuthType Digest", *AUTH, "AuthUserFile {root}/htusers",
                               "MovariAuthDebug Off")           # another scheme: not the module's
                     + '<Directory "{root}/htdocs/p">\n  AuthType Basic\n  AuthName p\n'
                       '  <Files x.html>\n    AuthUserFile {root}/htusers\n    Require valid-user\n  </Files>\n'
                       '</Directory>\n',
                     extra_modules=["authn_file", "authn_dbm"], accounts=[Account("carol", "carol-pw")],
                     files={"htusers": htpasswd_line("alice", "alice-pw"), "users": htpasswd_line("bob", "bob-pw")})
    files = "MovariAuthUserFile (an htpasswd-style file)"
    assert warnings_of(s) == [
        f"{where(s, 'AuthUserFile', 0)}: " + STOCK_TAKEN.format(d="AuthUserFile", t="Basic", c="MovariAuthUserFile"),
        f"{where(s, 'AuthUserFile', 1)}: " + STOCK_TAKEN.format(d="AuthUserFile", t="Basic", c="MovariAuthUserFile"),
        f"{where(s, 'AuthDBMUserFile')}: " + STOCK_TAKEN.format(d="AuthDBMUserFile", t="Basic", c=files),
        f"{where(s, 'AuthUserFile', 3)}: " + STOCK_TAKEN.format(d="AuthUserFile", t="MLSO", c="MovariAuthUserFile"),
        f"{where(s, 'AuthUserFile', 5)}: " + STOCK_TAKEN.format(d="AuthUserFile", t="Basic", c="MovariAuthUserFile")]
    assert attempt(s, "/stock", basic("alice", "alice-pw"))[0].status == 401   # the file's own user
    if not WINE_REFUSES_EVERY_LOGON:
        assert attempt(s, "/stock", basic("carol", "carol-pw"))[0].status == 200   # any system account
    assert attempt(s, "/both", basic("bob", "bob-pw"))[0].status == 200        # what started before starts still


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
                     + section("Location /b", "AuthType Basic", *AUTH, "MovariAuthGroupFile groups",
                               "MovariAuthPublicFile {root}/fifo"))
    s.write_file("users", htpasswd_line("alice", "alice-pw"))
    s.write_file("groups", "staff: alice\n")  # relative: under the server root
    (s.root / "folder").mkdir()
    os.mkfifo(s.root / "fifo")
    # Apache for Windows has no User: its workers are threads of the server's own account.
    account = "this process's" if IS_WINDOWS else worker_user() or __import__("pwd").getpwuid(os.geteuid()).pw_name
    assert warnings_of(s) == [
        f"{where(s, 'MovariAuthGroupFile')}: "
        + UNREADABLE.format("MovariAuthGroupFile", s.root / "missing", account, "No such file or directory"),
        f"{where(s, 'MovariAuthPublicFile')}: "
        + UNREADABLE.format("MovariAuthPublicFile", s.root / "folder", account, "is a directory"),
        f"{where(s, 'MovariAuthPublicFile', 1)}: "
        + UNREADABLE.format("MovariAuthPublicFile", s.root / "fifo", account, "not a regular file")]


@pytest.mark.parametrize("directive, require, logged", [
    ("MovariAuthUserFile", "Require valid-user", "Could not open password file"),
    ("MovariAuthGroupFile", "Require group staff", "Could not open group file"),
])
def test_a_directory_as_an_account_file_is_named_so_at_run_time(httpd, directive, require, logged):
    s = httpd(section("Location /d", "AuthType Basic", *AUTH[:1], require,
                      "MovariAuthUserFile {root}/users" if "group" in require else "",
                      f"{directive} {{root}}/folder"),
              files={"users": htpasswd_line("alice", "alice-pw")})
    (s.root / "folder").mkdir()
    _, _, errors = attempt(s, "/d", basic("alice", "alice-pw"))
    named = [m for m in messages(errors) if m.endswith(f"{logged}: {s.root}/folder")]
    assert len(named) == 1 and named[0].startswith("(21)Is a directory: "), errors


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
    assert len(named) == 1 and "No such file or directory" in named[0], errors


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


# ---- the system logon's PAM service ---------------------------------------------------

no_pam = pytest.mark.skipif(IS_WINDOWS, reason="Apache for Windows logs on through Windows: it has no PAM")

def pam_service_file(server):
    """The service file the server's libpam reads (pam_wrapper's folder, accounts.py)."""
    return server.root / "accounts" / "pam.d" / PAM_SERVICE


@pytest.mark.parametrize("module, path", [
    ("/nonexistent/pam_movari_missing.so", "/nonexistent/pam_movari_missing.so"),
    ("pam_movari_absent.so", f"{cmake_cache('NT_LOGON_PAM_MODULE_DIR')}/pam_movari_absent.so"),  # libpam's folder
])
@no_pam
def test_a_pam_module_that_is_not_installed(httpd_config, module, path):
    # Named on the auth line before the working stack; told once, not for every line.
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH, "MovariAuthDebug Off")
                     + section("Location /b", "AuthType Basic", *AUTH, "MovariAuthDebug Off"), pam_check=module)
    with open(pam_service_file(s), "a") as f:
        f.write(f"account  required {module}\n")
    assert warnings_of(s) == [f"{pam_service_file(s)}:1: "
                              + PAM_MODULE_MISSING.format(name=module, path=path, package="the package that brings it")]


@no_pam
def test_a_missing_pam_service_file(httpd_config):
    s = httpd_config(section("Location /a", "AuthType Basic", *AUTH, "MovariAuthDebug Off"))
    pam_service_file(s).unlink()
    assert warnings_of(s) == [f"{pam_service_file(s)}: {PAM_FILE_MISSING}"]


@pytest.mark.parametrize("body", [
    section("Location /x", "Header set X-A 1"),
    # The only section that takes Basic passwords checks them against its user file alone.
    section("Location /x", "AuthType Basic", *AUTH, "MovariAuthUserFile {root}/users", "MovariAuthSystemLogon Off"),
])
def test_the_pam_service_is_left_alone_where_no_section_logs_on(httpd_config, body):
    s = httpd_config(body, extra_modules=["headers"], pam_check="/nonexistent/pam_movari_missing.so")
    s.write_file("users", htpasswd_line("alice", "alice-pw"))
    without_warnings(s)


# ---- restarts --------------------------------------------------------------------------

def test_a_graceful_restart_warns_again_once(httpd):
    s = httpd(section("Location /sso", "AuthType MLSO", *AUTH, "MovariAuthDebug Off"))
    first = module_warnings(s.error_log())
    assert first == [f"{where(s, 'AuthType MLSO')}: {MLSO_NO_SECRET}"]
    s.graceful_restart()
    assert module_warnings(s.error_log()) == first * 2
    r, _, _ = attempt(s, "/sso")
    assert r.status == 401  # and serves as before


# ---- no password check left -------------------------------------------------------------

NO_PASSWORD_CHECK = ("MovariAuthSystemLogon Off and {}: no password can be checked here, so nobody can log in "
                     "with Basic credentials (only public users and sign-on tokens get in)")


@pytest.mark.parametrize("directives, why", [
    (("MovariAuthSystemLogon Off", "Require valid-user"), "no MovariAuthUserFile in this section"),
    (("MovariAuthSystemLogon Off", "<Limit POST>", "Require user alice", "</Limit>"),
     "no MovariAuthUserFile in this section"),
    (("MovariAuthSystemLogon Off", "MovariAuthUserFile {root}/users", "MovariAuthUseAuthFile Off",
      "MovariADLumoraAdmin On", "Require user lumoradmin"), "MovariAuthUseAuthFile Off with MovariADLumoraAdmin On"),
    (("MovariAuthSystemLogon Off", "MovariAuthUserFile {root}/users", "Require valid-user"), None),
    # lumoradmin still logs in through the user file
    (("MovariAuthSystemLogon Off", "MovariAuthUserFile {root}/users", "MovariAuthUseAuthFile Off",
      "Require user lumoradmin"), None),
    (("MovariAuthSystemLogon Off", "MovariAuthDisableBasic On", "MovariAuthSharedSecret s3cret",
      "Require valid-user"), None),  # sign-on tokens only: no password is asked for
    (("MovariAuthSystemLogon Off",), None),  # no require line: nobody has to log in
    (("MovariAuthSystemLogon On", "Require valid-user"), None),
])
def test_system_logon_off_without_a_user_file(httpd_config, directives, why):
    s = httpd_config(section("Location /a", "AuthType Basic", 'AuthName "Dalmet"', *directives))
    s.write_file("users", htpasswd_line("lumoradmin", "admin-pw"))
    found = warnings_of(s)
    assert found == ([f"{where(s, 'MovariAuthSystemLogon')}: {NO_PASSWORD_CHECK.format(why)}"] if why else [])


def test_system_logon_off_with_require_lines_in_nested_or_enclosing_sections(httpd_config):
    s = httpd_config(section('Directory "{root}/htdocs"', "AuthType Basic", 'AuthName "Dalmet"',
                             "MovariAuthSystemLogon Off", "<Files y.html>", "  Require valid-user", "</Files>")
                     + section('Directory "{root}/htdocs/open"', "AuthType Basic", 'AuthName "Dalmet"',
                               "MovariAuthUserFile {root}/users", "MovariAuthSystemLogon Off",
                               "<Files y.html>", "  Require valid-user", "</Files>")
                     + section('Directory "{root}/htdocs/inner"', "AuthType Basic", 'AuthName "Dalmet"',
                               "Require valid-user", "<Files z.html>", "  MovariAuthSystemLogon Off", "</Files>"))
    s.write_file("users", htpasswd_line("alice", "alice-pw"))
    found = warnings_of(s)
    why = NO_PASSWORD_CHECK.format("no MovariAuthUserFile in this section")
    assert found == [f"{where(s, 'MovariAuthSystemLogon', 0)}: {why}", f"{where(s, 'MovariAuthSystemLogon', 2)}: {why}"]
