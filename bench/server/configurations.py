"""The server benchmark's configurations: each one server of its own, this module's beside
the stock modules that an admin would use instead. A configuration says which modules the
server loads, what guards the benchmark's location, which files it needs, the requests the
load sends (all must be answered 200) and a request that must be refused (401), so that a
configuration that lets everyone in, or no one, is caught before it is measured."""
import base64
import subprocess
from dataclasses import dataclass, field

import bench_files as files
from harness import Account  # the account library's test account record

PAGE = "/site/page.html"
SECRET = "bench-shared-secret"

# Stock 2.4 modules by configuration kind; this module's servers load mod_require22 and
# mod_auth_movari2 from the build in place of auth_basic, authn_file and authz_user, beside
# authz_core and authz_host as a stock server keeps them.
STOCK_BASIC = ["authn_core", "authz_core", "authz_host", "auth_basic", "authn_file", "authz_user"]
MOVARI = ["authn_core", "authz_core", "authz_host"]


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


@dataclass
class Config:
    key: str            # short name, unique
    scenario: str       # what is measured; this module and its stock counterpart share it
    side: str           # "movari", "stock" or "none" (the ceiling)
    location: str       # directives inside <Location /site>
    modules: list = field(default_factory=list)  # the server's own modules besides the base
    server_lines: str = ""                        # server-wide directives
    make_files: object = None                     # make_files(root) writes the files it names
    good: dict = None                             # the load's headers by second ("*": every second)
    bad: list = field(default_factory=list)       # headers of a request that must get 401
    accounts: list = field(default_factory=list)  # Windows accounts (the PAM/NSS wrappers answer)
    token_offset: int = None                      # MLSO: the sign-on server's clock minus ours
    account_file: str = None                      # the file whose size the scenario is about

    @property
    def movari(self):
        return self.side == "movari"


def static_headers(*headers):
    """The same headers every second."""
    return {"*": list(headers)}


def user_file_maker(lines, hash_flag, name="users"):
    def make(root):
        hash_text = files.htpasswd_hash(files.PASSWORD, hash_flag)
        files.write_user_file(root / name, lines, hash_text)
    return make


def _token(tool, secret_file, time, user=files.USER):
    return subprocess.run([tool, "-f", str(secret_file), "-t", str(time), user], capture_output=True,
                          text=True, check=True).stdout.strip()


def token_headers(tool, secret_file, offset, seconds):
    """MLSO headers made by the token tool for each of `seconds`, as a sign-on server whose
    clock runs `offset` seconds ahead sends them."""
    return {s: [("Authorization", _token(tool, secret_file, s + offset))] for s in seconds}


def all_configurations():
    """Every configuration, in the order they run; pairs stand next to each other."""
    # The ceiling: the core without any login (mod_authz_core grants where nothing is required).
    out = [Config("ceiling", "no authentication", "none", "", ["authz_core"], good=static_headers())]
    # The server's own share of a location that asks for a login: its section, AuthType and
    # AuthName, a Require line that grants everyone, and the Basic header of the cache hits
    # below; no module checks anything (nothing is refused).
    out.append(Config("floor", "login location granted to all (the server's share)", "stock",
                      "Require all granted", ["authn_core", "authz_core"],
                      good=static_headers(("Authorization", basic(files.WINDOWS_USER, files.WINDOWS_PASSWORD)))))
    good_basic = static_headers(("Authorization", basic(files.USER, files.PASSWORD)))
    bad_basic = [("Authorization", basic(files.USER, "wrong-password"))]

    for hash_name, flag in (("bcrypt", "-B"), ("SHA1", "-s")):
        for lines in (10, 1000, 100000):
            scenario = f"Basic, user file, {hash_name}, {lines:,} lines"
            make = user_file_maker(lines, flag)
            out.append(Config(f"file-{hash_name}-{lines}", scenario, "movari",
                              "MovariAuthUserFile users\nRequire valid-user", MOVARI,
                              make_files=make, good=good_basic, bad=bad_basic, account_file="users"))
            out.append(Config(f"stock-file-{hash_name}-{lines}", scenario, "stock",
                              "AuthBasicProvider file\nAuthUserFile users\nRequire valid-user", STOCK_BASIC,
                              make_files=make, good=good_basic, bad=bad_basic, account_file="users"))

    # The login cache: each worker process's first request logs the account on through
    # Windows (PAM and NSS on Linux, answered by the wrappers), every later one is a cache
    # hit. The user file, which does not list the account, is read only by those first
    # logons. Stock: the socache in front of the same file, which lists the user.
    scenario = "Basic, login cache hit (1,000-line SHA1 user file behind)"
    windows_user = Account(files.WINDOWS_USER, files.WINDOWS_PASSWORD, "Bench Windows User")
    out.append(Config("cache-hit", scenario, "movari",
                      "MovariAuthUserFile users\nRequire valid-user", MOVARI,
                      make_files=user_file_maker(1000, "-s"),
                      good=static_headers(("Authorization", basic(windows_user.name, windows_user.password))),
                      bad=[("Authorization", basic(windows_user.name, "wrong-password"))],
                      accounts=[windows_user]))
    out.append(Config("stock-socache", scenario, "stock",
                      "AuthBasicProvider socache file\nAuthnCacheProvideFor file\n"
                      "AuthUserFile users\nRequire valid-user",
                      STOCK_BASIC + ["authn_socache", "socache_shmcb"], server_lines="AuthnCacheSOCache shmcb",
                      make_files=user_file_maker(1000, "-s"), good=good_basic, bad=bad_basic))

    def write_secret(root):
        (root / "secret").write_text(SECRET)
        (root / "secret").chmod(0o600)

    for offset in (0, 5):
        out.append(Config(f"mlso-{offset}", f"MLSO token, clocks {offset} s apart", "movari",
                          f'MovariAuthSharedSecret "{SECRET}"\nMovariAuthTimeTolerance 5\nRequire valid-user',
                          MOVARI, make_files=write_secret, token_offset=offset,
                          bad=[("Authorization", f"MLSO {base64.b64encode(files.USER.encode()).decode()}:{'0' * 32}")]))

    def group_maker(lines):
        def make(root):
            user_file_maker(10, "-s")(root)
            files.write_group_file(root / "groups", lines)
        return make

    for lines in (10, 1000, 10000):
        scenario = f"require group, {lines:,}-line group file"
        out.append(Config(f"group-{lines}", scenario, "movari",
                          f"MovariAuthUserFile users\nMovariAuthGroupFile groups\nRequire group {files.GROUP}",
                          MOVARI, make_files=group_maker(lines), good=good_basic,
                          bad=[("Authorization", basic("user000001", files.PASSWORD))], account_file="groups"))
        out.append(Config(f"stock-group-{lines}", scenario, "stock",
                          f"AuthBasicProvider file\nAuthUserFile users\nAuthGroupFile groups\n"
                          f"Require group {files.GROUP}",
                          STOCK_BASIC + ["authz_groupfile"], make_files=group_maker(lines), good=good_basic,
                          bad=[("Authorization", basic("user000001", files.PASSWORD))], account_file="groups"))

    out.append(Config("public-cookie", "public user by cookie (10-line public file)", "movari",
                      "MovariAuthPublicFile public\nRequire valid-user", MOVARI,
                      make_files=lambda root: files.write_public_file(root / "public"),
                      good=static_headers(("Cookie", f"lmuser={files.PUBLIC_USER}")),
                      bad=[("Cookie", "lmuser=someone-else")], account_file="public"))
    return out
