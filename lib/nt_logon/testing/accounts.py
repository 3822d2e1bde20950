"""Test accounts for the account library's Linux logon, through Debian's PAM and NSS wrappers.

write_accounts() writes, into a directory, a passwd and a group file for nss_wrapper, a
pam_matrix password database, a PAM service directory holding the library's service, and a
hosts file; it returns the environment variables and the libraries to preload that make a
process (the unit tests, or apache2 through the harness's Httpd(env=..., preload=...)) see
those accounts instead of the system's. No real account and no root password is involved.

    from accounts import Account, write_accounts
    wrappers = write_accounts(tmp_path, [
        Account("alice", "alice-pw", "Alice Liddell"),
        Account("bob", "bob-pw", "Bob Builder", domain="corp.example"),
    ], hostname="web01.corp.example")
    Httpd(body, env=wrappers.env, preload=wrappers.preload)

An account with a domain is known to NSS and PAM as "DOMAIN\\name", as winbind and SSSD
name domain users; the host name's domain ("corp.example" above) is the computer's domain;
without a host name the program sees "movari-test", which has none. aliases=("NAME", ...)
gives an account further names (passwd lines with its uid, and its password in PAM), as a
case-insensitive SSSD domain answers "grace" and "GRACE" alike.

The passwd and group files also carry the system's own entries that a server needs to run
(root, www-data, nobody and the calling user), without their passwords.

winbind=True puts the system's winbind behind the wrapper files, as on a domain member:
nss_wrapper loads libnss_winbind.so.2 (winbind's users after the files' system entries) and
the PAM service is pam_winbind's, so that the domain's users log on with the domain's
passwords. It takes no accounts of its own (pam_matrix hands no password on). winbindd must answer at
its compiled-in socket folder, /run/samba/winbindd (tools/samba-domain.sh provides one);
winbind_libraries() finds the two modules.

assume_domain="CORP" makes NSS and PAM take a bare name for that domain's account, as winbind
does on a domain controller: a bare "erin" answers the passwd entry of "CORP\\erin" (through
the test NSS module of this folder, libnss_movari_assume_domain.so: pass its path as
domain_module), and PAM accepts her password under both names.

refused=[names] makes the password database refuse those names for lack of rights, as a
domain does that the server may not ask (the library's "access denied" status and its
security message): they are left out of the passwd file (PAM still knows their passwords)
and the refusing module answers them; "*" refuses every name that the passwd file lacks.
That takes the test NSS module of this folder, built as libnss_movari_refuse.so into the
build tree: pass its path as refusal_module (refusal_module_in(build_dir) finds it).

As a command, for a test program:
    accounts.py run --dir DIR --accounts FILE.json [--hostname NAME] [--preload-first LIB]...
                    [--refuse NAME --refusal-module PATH] [--pam-check MODULE]
                    [--assume-domain DOMAIN --domain-module PATH] -- PROGRAM ARGS...
where FILE.json is a list of {"name", "password", "full_name", "domain", "aliases"} objects.
"""

import argparse
import dataclasses
import glob
import grp
import json
import os
import pathlib
import pwd
import sys

# The PAM service the library authenticates under (NT_LOGON_PAM_SERVICE in its build).
PAM_SERVICE = "mod_auth_movari2"

# Where pam_matrix's passdb lines put the users in, and what the wrapper accounts look like.
FIRST_UID = 20000
GROUP_NAME = "movari-accounts"
GROUP_ID = 20000

# System entries kept in the wrapper files so that a server can still switch to its user.
SYSTEM_USERS = ("root", "www-data", "nobody")
SYSTEM_GROUPS = ("root", "www-data", "nogroup")


@dataclasses.dataclass(frozen=True)
class Account:
    name: str
    password: str
    full_name: str = ""
    domain: str | None = None
    aliases: tuple = ()

    @property
    def account_name(self):
        """The name NSS and PAM know the account by."""
        return self._qualified(self.name)

    @property
    def alias_names(self):
        """The account's further names, as NSS and PAM know them."""
        return [self._qualified(alias) for alias in self.aliases]

    def _qualified(self, name):
        return f"{self.domain}\\{name}" if self.domain else name


@dataclasses.dataclass(frozen=True)
class Wrappers:
    env: dict
    preload: list


def _library(pattern):
    found = sorted(glob.glob(pattern))
    if not found:
        raise FileNotFoundError(f"{pattern} is missing: install libpam-wrapper and libnss-wrapper")
    return found[0]


def wrapper_libraries():
    """The preloadable PAM and NSS wrappers and the pam_matrix module, by their full paths."""
    lib = "/usr/lib/*-linux-gnu"
    return (
        _library(f"{lib}/libpam_wrapper.so"),
        _library(f"{lib}/libnss_wrapper.so"),
        _library(f"{lib}/pam_wrapper/pam_matrix.so"),
    )


def winbind_libraries():
    """winbind's NSS and PAM modules (libnss-winbind, libpam-winbind), by their full paths."""
    lib = "/usr/lib/*-linux-gnu"
    for base in (lib, "/lib/*-linux-gnu"):
        nss = sorted(glob.glob(f"{base}/libnss_winbind.so.2"))
        pam = sorted(glob.glob(f"{base}/security/pam_winbind.so"))
        if nss and pam:
            return nss[0], pam[0]
    raise FileNotFoundError("libnss_winbind.so.2 or pam_winbind.so is missing: install libnss-winbind and "
                            "libpam-winbind")


def _check_field(what, value, forbidden):
    bad = [c for c in forbidden if c in value]
    if bad:
        raise ValueError(f"{what} {value!r} holds {bad[0]!r}, which its file format cannot carry")


def _system_passwd_lines():
    names = set(SYSTEM_USERS)
    try:
        names.add(pwd.getpwuid(os.geteuid()).pw_name)
    except KeyError:
        pass
    lines = []
    for name in sorted(names):
        try:
            e = pwd.getpwnam(name)
        except KeyError:
            continue
        lines.append(f"{e.pw_name}:x:{e.pw_uid}:{e.pw_gid}:{e.pw_gecos}:{e.pw_dir}:{e.pw_shell}")
    return lines


def _system_group_lines():
    names = set(SYSTEM_GROUPS)
    try:
        names.add(grp.getgrgid(os.getegid()).gr_name)
    except KeyError:
        pass
    lines = []
    for name in sorted(names):
        try:
            e = grp.getgrnam(name)
        except KeyError:
            continue
        lines.append(f"{e.gr_name}:x:{e.gr_gid}:{','.join(e.gr_mem)}")
    return lines


def refusal_module_in(build_dir):
    """The test NSS module that refuses lookups, in a build tree."""
    return str(pathlib.Path(build_dir) / "lib" / "nt_logon" / "testing" / "libnss_movari_refuse.so")


def pam_check_module_in(build_dir):
    """The test PAM module that refuses a logon that would sleep (or, with rhost=ADDRESS,
    that names another client), in a build tree."""
    return str(pathlib.Path(build_dir) / "lib" / "nt_logon" / "testing" / "pam_movari_delay_check.so")


# The host name a program sees when none is given: no domain, and listed in the wrapper's
# hosts file, so that finding the computer's domain never asks the machine's resolver.
DEFAULT_HOSTNAME = "movari-test"


def write_accounts(directory, accounts, hostname=None, refused=(), refusal_module=None, service=PAM_SERVICE,
                   pam_check=None, winbind=False, assume_domain=None, domain_module=None):
    """Writes the wrapper files for accounts into directory; returns their Wrappers.

    pam_check: a further PAM module put first in the service's auth stack (a test module
    of this folder that refuses what the library must not do). winbind: the domain's
    accounts through winbind too (see above)."""
    if winbind and accounts:
        # pam_matrix wipes the password it read when it refuses, so no module after it gets
        # the password, and none before it can hand it on: it stands beside no other module.
        raise ValueError("winbind mode serves the domain's accounts only: pam_matrix does not pass the "
                         "password on to pam_winbind")
    if sum(map(bool, (winbind, refused, assume_domain))) > 1:
        raise ValueError("nss_wrapper loads one NSS module: winbind, refused names and an assumed domain "
                         "do not go together")
    hostname = hostname or DEFAULT_HOSTNAME
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    pam_wrapper, nss_wrapper, pam_matrix = wrapper_libraries()

    passwd = _system_passwd_lines()
    passdb = []
    for index, account in enumerate(accounts):
        names = [account.account_name, *account.alias_names]
        for what, value in [("password", account.password)] + [("name", name) for name in names]:
            _check_field(what, value, ":\n")
        _check_field("full name", account.full_name, ":,\n")
        for name in names:
            entry = f"{name}:x:{FIRST_UID + index}:{GROUP_ID}:{account.full_name}"
            if name not in refused:
                passwd.append(f"{entry}:/home/{account.name}:/bin/false")
            passdb.append(f"{name}:{account.password}:{service}")
        if assume_domain and account.domain == assume_domain:
            passdb.append(f"{account.name}:{account.password}:{service}")
    group = _system_group_lines() + [f"{GROUP_NAME}:x:{GROUP_ID}:"]

    (directory / "passwd").write_text("\n".join(passwd) + "\n", encoding="utf-8")
    (directory / "group").write_text("\n".join(group) + "\n", encoding="utf-8")
    # No blank line: pam_matrix crashes on one (an empty file is fine).
    (directory / "passdb").write_text("".join(line + "\n" for line in passdb), encoding="utf-8")
    services = directory / "pam.d"
    services.mkdir(exist_ok=True)
    if pam_check:
        # Workers that run as another user load the module too: a copy beside the other
        # files, which they may read (a build tree under /root they may not).
        module, _, arguments = pam_check.partition(" ")
        if os.path.isfile(module):
            copy = directory / pathlib.Path(module).name
            copy.write_bytes(pathlib.Path(module).read_bytes())
            pam_check = f"{copy} {arguments}".rstrip()
    check = f"auth     required {pam_check}\n" if pam_check else ""
    matrix = f"{pam_matrix} passdb={directory / 'passdb'}"
    if winbind:
        nss_winbind, pam_winbind = winbind_libraries()
        stack = f"auth     required {pam_winbind}\naccount  required {pam_winbind}\n"
    else:
        stack = f"auth     required {matrix}\naccount  required {matrix}\n"
    (services / service).write_text(check + stack, encoding="utf-8")
    # libpam also reads the fallback service "other" and, finding none in the wrapper's
    # folder, says so on every logon ("no default config other"), into the server's error log.
    (services / "other").write_text("".join(f"{kind} required pam_deny.so\n"
                                            for kind in ("auth", "account", "password", "session")),
                                    encoding="utf-8")
    # The host on a line of its own address, as Debian writes it: a second 127.0.0.1 line
    # would make a server's "Listen 127.0.0.1:port" resolve twice and fail to bind.
    hosts = ["127.0.0.1 localhost", f"127.0.1.1 {hostname} {hostname.split('.')[0]}"]
    (directory / "hosts").write_text("\n".join(hosts) + "\n", encoding="utf-8")
    # Workers that run as another user (www-data) read these files too.
    for path in [directory, services, *directory.iterdir(), *services.iterdir()]:
        path.chmod(0o755 if path.is_dir() else 0o644)

    env = {
        "PAM_WRAPPER": "1",
        "PAM_WRAPPER_SERVICE_DIR": str(services),
        "NSS_WRAPPER_PASSWD": str(directory / "passwd"),
        "NSS_WRAPPER_GROUP": str(directory / "group"),
        "NSS_WRAPPER_HOSTS": str(directory / "hosts"),
        "NSS_WRAPPER_HOSTNAME": hostname,
        # Deep binding does not go with the sanitizers' runtimes, and nothing here needs it.
        "PAM_WRAPPER_DISABLE_DEEPBIND": "1",
        "NSS_WRAPPER_DISABLE_DEEPBIND": "1",
    }
    if winbind:
        env["NSS_WRAPPER_MODULE_SO_PATH"] = nss_winbind
        env["NSS_WRAPPER_MODULE_FN_PREFIX"] = "winbind"
    if assume_domain:
        if not domain_module or not os.path.exists(domain_module):
            raise FileNotFoundError(f"an assumed domain needs the test NSS module, not found at {domain_module}")
        env["NSS_WRAPPER_MODULE_SO_PATH"] = str(domain_module)
        env["NSS_WRAPPER_MODULE_FN_PREFIX"] = "movari_assume_domain"
        env["MOVARI_NSS_ASSUME_DOMAIN"] = assume_domain
        env["MOVARI_NSS_PASSWD"] = str(directory / "passwd")
    if refused:
        if not refusal_module or not os.path.exists(refusal_module):
            raise FileNotFoundError(f"refused names need the test NSS module, not found at {refusal_module}")
        for name in refused:
            _check_field("refused name", name, "\n")
        env["NSS_WRAPPER_MODULE_SO_PATH"] = str(refusal_module)
        env["NSS_WRAPPER_MODULE_FN_PREFIX"] = "movari_refuse"
        env["MOVARI_NSS_REFUSE"] = "\n".join(refused)
    return Wrappers(env=env, preload=[pam_wrapper, nss_wrapper])


def _run(args):
    with open(args.accounts, encoding="utf-8") as f:
        accounts = [Account(**dict(entry, aliases=tuple(entry.get("aliases", ())))) for entry in json.load(f)]
    wrappers = write_accounts(args.dir, accounts, hostname=args.hostname, refused=args.refuse,
                              refusal_module=args.refusal_module, pam_check=args.pam_check,
                              assume_domain=args.assume_domain, domain_module=args.domain_module)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        sys.exit("accounts.py run: no program given after --")
    env = dict(os.environ, **wrappers.env)
    # A sanitizer's runtime must come first in the preload list.
    preload = list(args.preload_first) + wrappers.preload
    if env.get("LD_PRELOAD"):
        preload.append(env["LD_PRELOAD"])
    env["LD_PRELOAD"] = ":".join(preload)
    os.execvpe(command[0], command, env)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Runs a program with wrapper test accounts.")
    sub = parser.add_subparsers(dest="action", required=True)
    run = sub.add_parser("run", help="write the wrapper files, then run a program with them")
    run.add_argument("--dir", required=True, help="where the wrapper files go")
    run.add_argument("--accounts", required=True, help="JSON list of accounts")
    run.add_argument("--hostname", help="the host name the program sees (its domain is the computer's)")
    run.add_argument("--preload-first", action="append", default=[], help="a library to preload before the wrappers")
    run.add_argument("--refuse", action="append", default=[], help="a name the password database refuses")
    run.add_argument("--refusal-module", help="the test NSS module that refuses (libnss_movari_refuse.so)")
    run.add_argument("--pam-check", help="a test PAM module put first in the auth stack")
    run.add_argument("--assume-domain", help="a domain whose accounts NSS and PAM also know by bare name")
    run.add_argument("--domain-module", help="the test NSS module for it (libnss_movari_assume_domain.so)")
    run.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    if args.action == "run":
        _run(args)


if __name__ == "__main__":
    main()
