"""The local accounts of the SSSD stage (tools/test-sssd.sh) and the files it mounts over the
machine's own inside a private mount namespace: passwd, shadow, group, nsswitch.conf, hosts,
the PAM services, sssd.conf and SSSD's state folder.

The accounts are real ones for the real libpam, libnss and sssd of that namespace: a shadow
entry with a SHA-512 hash for each, and for some a state the platform refuses (an expired
account, a password the administrator made the user change, a locked password). Beside
them, a stand-in for a joined domain whose users only sssd knows (see domain_snippet).

    sssd_stage.py write DIR    writes the files into DIR (as root: sssd.conf must be root's)
"""
import dataclasses
import glob
import grp
import os
import pathlib
import pwd
import shutil
import sys
import time
import warnings

REPO = pathlib.Path(__file__).resolve().parents[2]

# The service the module's logon uses, and the file shipped for it: the stage's stack is
# literally that file, whose active lines are SSSD's.
PAM_SERVICE = "mod_auth_movari2"
SHIPPED_SERVICE = REPO / "lib" / "nt_logon" / "pam" / PAM_SERVICE
# The computer's name in the stage's UTS namespace: no dot, so no domain and one attempt.
HOSTNAME = "movari-sssd"


def _commented_stack(module):
    """The shipped file's commented-out stack of one module, as its lines would be in use."""
    lines = [line[1:] for line in SHIPPED_SERVICE.read_text().splitlines()
             if line.startswith(("#auth", "#account")) and f" {module} " in f"{line} "]
    if not lines:
        raise ValueError(f"{SHIPPED_SERVICE} shows no stack of {module}")
    return "\n".join(lines) + "\n"


def missing_module_warning(module_dir):
    """The start-up warning for the shipped file on a server without libpam-sss, whose libpam
    looks for modules in module_dir: the README shows it for Debian's folder."""
    line = next(n for n, text in enumerate(SHIPPED_SERVICE.read_text().splitlines(), 1) if text.startswith("auth"))
    return (f"/etc/pam.d/{PAM_SERVICE}:{line}: pam_sss.so, which the system logon's PAM service {PAM_SERVICE} "
            f"names, is not installed (no {module_dir}/pam_sss.so): every system logon is refused as \"logon "
            "service or module missing\"; install libpam-sss, or name the modules of your account service in that "
            "file")


# pam_unix alone, as the shipped file shows it: what a server whose workers run as
# www-data gets for local accounts.
UNIX_ONLY_STACK = _commented_stack("pam_unix.so")

# SSSD's proxy domain for the local files: users through libnss_files, passwords and the
# account check through the proxy target's pam_unix, which sssd's proxy child runs as root.
# Without access_provider = proxy the domain permits every account, expired ones included.
PROXY_TARGET = "sssd-local"
SSSD_CONF = f"""\
[sssd]
services = nss, pam
domains = local

[domain/local]
id_provider = proxy
proxy_lib_name = files
auth_provider = proxy
access_provider = proxy
proxy_pam_target = {PROXY_TARGET}
"""

# The proxy target (/etc/pam.d/sssd-local). Not Debian's sssd-shadowutils: its "nullok"
# lets an account whose shadow entry has no password log on with any password at all.
# "nodelay": the proxy child would otherwise sleep 2 s after each wrong password, and the
# worker waiting for its answer with it.
DEBIAN_PROXY_TARGET = pathlib.Path("/etc/pam.d/sssd-shadowutils")  # from sssd-common
PROXY_TARGET_STACK = """\
auth     required    pam_unix.so try_first_pass nodelay
account  required    pam_unix.so
"""

# A stand-in for a joined domain, as a conf.d snippet beside the file above: SSSD's naming
# for Active Directory (the AD provider's re_expression, names qualified as name@domain,
# bare names not found), its users from a passwd file of their own and their passwords
# through pam_matrix (Debian's libpam-wrapper), so that neither is a local account.
DOMAIN = "corp.example"
DOMAIN_HOSTNAME = f"web01.{DOMAIN}"
DOMAIN_TARGET = "sssd-corp"
PAM_MATRIX = next(iter(sorted(glob.glob("/usr/lib/*-linux-gnu/pam_wrapper/pam_matrix.so"))),
                  "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so")


def domain_snippet(directory):
    files = pathlib.Path(directory) / "corp"
    return f"""\
[domain/{DOMAIN}]
enabled = true
id_provider = files
passwd_files = {files / "passwd"}
group_files = {files / "group"}
fallback_to_nss = false
use_fully_qualified_names = true
re_expression = (((?P<domain>[^\\\\]+)\\\\(?P<name>.+$))|((?P<name>.+)@(?P<domain>[^@]+$))|(^(?P<name>[^@\\\\]+)$))
auth_provider = proxy
access_provider = proxy
proxy_pam_target = {DOMAIN_TARGET}
"""


NSSWITCH = """\
passwd:         files sss
group:          files sss
shadow:         files sss
hosts:          files
"""

FIRST_UID = 21000
GROUP = ("movari-local", 21000)
# Entries the server and sssd need in the passwd and group files of the namespace.
SYSTEM_USERS = ("root", "www-data", "nobody", "sssd")
SYSTEM_GROUPS = ("root", "www-data", "nogroup", "shadow", "sssd")


@dataclasses.dataclass(frozen=True)
class LocalAccount:
    name: str
    password: str
    full_name: str = ""
    # "active", "expired" (the account's expiry date has passed), "change" (a new password
    # is required: last change on day 0), "locked" (a "!" before the hash), "blank" (no
    # password at all: an empty hash field), "aged" (changed 60 days ago, good for 30)
    state: str = "active"


ACCOUNTS = [
    LocalAccount("carol", "carol-local-pw", "Carol Danvers"),
    LocalAccount("dexter", "dexter-local-pw", "Dexter Expired", state="expired"),
    LocalAccount("erin", "erin-local-pw", "Erin Change", state="change"),
    LocalAccount("frank", "frank-local-pw", "Frank Locked", state="locked"),
    LocalAccount("gina", "", "Gina Blank", state="blank"),
    LocalAccount("hank", "hank-local-pw", "Hank Aged", state="aged"),
]
# The stand-in domain's users (their state is always "active").
DOMAIN_ACCOUNTS = [
    LocalAccount("ivan", "ivan-domain-pw", "Ivan Domain"),
]
DOMAIN_FIRST_UID = 22000


def account(name):
    return next(a for a in ACCOUNTS if a.name == name)


def _hash(password):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)  # Debian 12's Python still has it
        import crypt
        return crypt.crypt(password, crypt.mksalt(crypt.METHOD_SHA512))


def _shadow_line(a, today):
    hashed = _hash(a.password)
    last_change, max_days, expire = today, 99999, ""
    if a.state == "locked":
        hashed = "!" + hashed
    elif a.state == "change":
        last_change = 0
    elif a.state == "aged":
        last_change, max_days = today - 60, 30
    elif a.state == "blank":
        hashed = ""
    elif a.state == "expired":
        expire = "1"
    elif a.state != "active":
        raise ValueError(f"unknown account state {a.state!r}")
    return f"{a.name}:{hashed}:{last_change}:0:{max_days}:7::{expire}:"


def _write(path, text, mode):
    path.write_text(text, encoding="utf-8")
    os.chmod(path, mode)


def group_text(shadow_readers=()):
    """The namespace's group file; shadow_readers are users put in the shadow group, which
    may read /etc/shadow. The system groups keep their ids and no other members (the file
    is also rewritten inside the namespace, where the group database is this file)."""
    lines = []
    for name in SYSTEM_GROUPS:
        members = list(shadow_readers) if name == "shadow" else []
        lines.append(f"{name}:x:{grp.getgrnam(name).gr_gid}:{','.join(members)}")
    lines.append(f"{GROUP[0]}:x:{GROUP[1]}:")
    return "\n".join(lines) + "\n"


def write(directory):
    d = pathlib.Path(directory)
    d.mkdir(parents=True, exist_ok=True)
    os.chmod(d, 0o755)
    today = int(time.time() // 86400)
    passwd, shadow = [], []
    for name in SYSTEM_USERS:
        e = pwd.getpwnam(name)
        passwd.append(f"{e.pw_name}:x:{e.pw_uid}:{e.pw_gid}:{e.pw_gecos}:{e.pw_dir}:{e.pw_shell}")
        shadow.append(f"{e.pw_name}:*:{today}:0:99999:7:::")
    for index, a in enumerate(ACCOUNTS):
        passwd.append(f"{a.name}:x:{FIRST_UID + index}:{GROUP[1]}:{a.full_name}:/nonexistent:/usr/sbin/nologin")
        shadow.append(_shadow_line(a, today))

    etc = d / "etc"
    etc.mkdir(exist_ok=True)
    _write(etc / "passwd", "\n".join(passwd) + "\n", 0o644)
    _write(etc / "group", group_text(), 0o644)
    _write(etc / "shadow", "\n".join(shadow) + "\n", 0o640)
    os.chown(etc / "shadow", 0, grp.getgrnam("shadow").gr_gid)
    _write(etc / "nsswitch.conf", NSSWITCH, 0o644)
    _write(etc / "hosts", f"127.0.0.1 localhost\n127.0.1.1 {HOSTNAME}\n"
           f"127.0.1.2 {DOMAIN_HOSTNAME} {DOMAIN_HOSTNAME.split('.')[0]}\n", 0o644)

    pam = d / "pam.d"
    pam.mkdir(exist_ok=True)
    os.chmod(pam, 0o755)
    shutil.copyfile(SHIPPED_SERVICE, pam / PAM_SERVICE)
    _write(pam / PROXY_TARGET, PROXY_TARGET_STACK, 0o644)
    shutil.copyfile(DEBIAN_PROXY_TARGET, pam / DEBIAN_PROXY_TARGET.name)
    _write(pam / "other", "auth required pam_deny.so\naccount required pam_deny.so\n"
           "password required pam_deny.so\nsession required pam_deny.so\n", 0o644)

    corp = d / "corp"
    corp.mkdir(exist_ok=True)
    os.chmod(corp, 0o755)
    _write(corp / "passwd", "".join(
        f"{a.name}:x:{DOMAIN_FIRST_UID + i}:{DOMAIN_FIRST_UID}:{a.full_name}:/home/{a.name}:/bin/false\n"
        for i, a in enumerate(DOMAIN_ACCOUNTS)), 0o644)
    _write(corp / "group", f"corp-users:x:{DOMAIN_FIRST_UID}:\n", 0o644)
    _write(corp / "passdb", "".join(f"{a.name}:{a.password}:{DOMAIN_TARGET}\n" for a in DOMAIN_ACCOUNTS), 0o600)
    _write(pam / DOMAIN_TARGET, f"auth     required    {PAM_MATRIX} passdb={corp / 'passdb'}\n"
           f"account  required    {PAM_MATRIX} passdb={corp / 'passdb'}\n", 0o644)
    for f in pam.iterdir():
        os.chmod(f, 0o644)

    conf = d / "sssd"
    conf.mkdir(exist_ok=True)
    os.chmod(conf, 0o711)
    _write(conf / "sssd.conf", SSSD_CONF, 0o600)  # sssd refuses a file others may read
    (conf / "conf.d").mkdir(exist_ok=True)
    os.chmod(conf / "conf.d", 0o711)
    _write(conf / "conf.d" / "corp-stand-in.conf", domain_snippet(d), 0o600)

    state = d / "sss"
    for sub, mode in [("", 0o755), ("db", 0o700), ("mc", 0o775), ("pipes", 0o755),
                      ("pipes/private", 0o700), ("pubconf", 0o755), ("gpo_cache", 0o755),
                      ("keytabs", 0o700), ("secrets", 0o700), ("deskprofile", 0o711)]:
        (state / sub).mkdir(exist_ok=True)
        os.chmod(state / sub, mode)
    (d / "log").mkdir(exist_ok=True)
    os.chmod(d / "log", 0o750)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "write":
        sys.exit("usage: sssd_stage.py write DIR")
    write(sys.argv[2])
