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

from auth_helpers import attempt, b64, basic, htpasswd_line
from harness import (BUILD, IS_HTTPD22, MODULES, REPO, WINE_ADMITS_EVERY_LOGON, Account, program_command,
                     program_env, register_secret)
from sign_on_tokens import md5_token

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
    # files the configuration examples describe
    "public-file", "group-file", "check-files-output",
    # shell commands, parsed and their programs found; the runnable ones run
    "build-package", "cmake-install", "enable", "disable", "trap-fix", "user-file",
    "mlso-suffix", "configtest", "check-files", "mlso-token",
    # the PAM stacks, the very files the SSSD stage runs
    "pam-sssd", "sssd-local", "sssd-local-target", "pam-unix-only", "pam-winbind",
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
    if not WINE_ADMITS_EVERY_LOGON:  # a wrong password is then tried with Windows, which refuses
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
    assert status(s, "/admin/", basic("lumoradmin", "admin-pw")) == 200
    assert status(s, "/admin/", basic("CORP\\ops", "ops-pw")) == 200
    assert status(s, "/admin/", basic("dave", "dave-pw")) == 500         # not a user named
    assert status(s, "/admin/", basic("alice", "alice-pw")) == 500
    if not WINE_ADMITS_EVERY_LOGON:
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
    assert status(s, "/dalmet/sso/", token("alice")) == 500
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
    if not WINE_ADMITS_EVERY_LOGON:  # a wrong password is then tried with Windows, which refuses
        assert status(s, "/dalmet/", basic("bob", "wrong")) == 401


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
    text = (REPO / "debian" / "auth_movari.conf").read_text()
    conf = "\n".join(l[1:] for l in text.splitlines() if re.match(r"#(<|  )", l))
    s = httpd(localised(conf), files=FILES)
    assert status(s, "/dalmet/", basic("bob", "bob-pw")) == 200
    assert status(s, "/dalmet/", basic("bob", "bob-pw"), method="POST") == 401
    assert status(s, "/dalmet/", basic("alice", "alice-pw"), method="POST") == 200
    assert status(s, "/dalmet/", basic("guest", "")) == 401      # public, but not in dalmet-users


def test_manual_page_directive_examples_pass_the_syntax_check(httpd_config):
    page = (REPO / "docs" / "mod_auth_movari2.5").read_text()
    lines = re.findall(r"^\.RS\n\.nf\n(Movari\S+ .*)\n\.fi\n\.RE$", page, re.M)
    directives = {l.split()[0] for l in lines}
    assert len(directives) == 11 == len(lines)
    s = httpd_config("<Location /m>\n  AuthType Basic\n  AuthName m\n"
                     + "".join(f"  {l.replace('/etc/apache2/movari/', '{root}/movari/')}\n" for l in lines)
                     + "  Require valid-user\n</Location>\n", files=FILES)
    code, out = s.check_config()
    assert code == 0, out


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
    """The program each simple command of a shell block starts."""
    joined = re.sub(r"\\\n", " ", text)
    joined = re.sub(r"\|\s*\n", "| ", joined).replace("$(", "; ")
    for line in joined.splitlines():
        line = line.split(" #")[0].strip()
        if not line or line.startswith("#"):
            continue
        for part in re.split(r"&&|\|\||\||;", line):
            words = shlex.split(part.replace(")", ""), comments=True)
            while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
                words.pop(0)
            if words:
                yield words[0]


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
