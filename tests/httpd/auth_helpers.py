"""Building credentials and account files for the end-to-end tests, and one request with
what it left in the logs."""
import base64
import subprocess

import pytest

from harness import IS_WINDOWS, WINE_ACCOUNTS_REASON, WINE_LOGON_REASON, WINE_REFUSES_EVERY_LOGON, parse_error_log, \
    register_secret


def b64(data):
    return base64.b64encode(data if isinstance(data, bytes) else data.encode()).decode()


def basic(user, password):
    """An Authorization value for Basic credentials (str or bytes)."""
    u = user if isinstance(user, bytes) else user.encode()
    p = password if isinstance(password, bytes) else password.encode()
    register_secret(p)
    return "Basic " + b64(u + b":" + p)


def htpasswd_line(user, password, flag="-B"):
    """One user-file line made by Debian's htpasswd; the password goes through stdin."""
    out = subprocess.run(["htpasswd", "-n", "-i", flag, user], input=password, capture_output=True,
                         text=True, check=True).stdout
    return out.strip() + "\n"


def basic_location(path, directives="", require="Require valid-user"):
    """A <Location> with Basic authentication under this module; directives one per line."""
    inner = "".join(f"  {d}\n" for d in directives.splitlines() if d.strip())
    return (f'<Location {path}>\n  AuthType Basic\n  AuthName "Dalmet"\n{inner}'
            f"  {require}\n</Location>\n")


def section(opening, *directives):
    """A section of the configuration (opening "Location /a", "Directory ...") holding the
    directives, one per line."""
    kind = opening.split()[0]
    return f"<{opening}>\n" + "".join(f"  {d}\n" for d in directives) + f"</{kind}>\n"


def basic_locations(table):
    """basic_location for each (path, directives) pair."""
    return "".join(basic_location(path, directives) for path, directives in table)


def attempt(server, path, authorization=None, headers=(), **kw):
    """A request and what it left in the logs: (response, access-log entry, error-log text)."""
    headers = list(headers)
    if authorization is not None:
        headers.append(("Authorization", authorization))
    mark = server.mark()
    r = server.request(path, headers=headers, **kw)
    entries = server.access_log_since(mark)
    return r, entries[-1], server.error_log_since(mark)


def messages(errors):
    """The messages of the error-log lines in `errors`, each whole: a test that looks for
    one sees what the line holds after it too."""
    return [e.message for e in parse_error_log(errors)]


def module_debug_lines(errors):
    """The messages of the module's debug lines (2.2 names no module: its debug lines carry the
    module's source file instead)."""
    return [e.message for line, e in zip(errors.splitlines(), parse_error_log(errors))
            if e.level == "debug" and (e.module == "auth_movari" or "debug_log.cpp(" in line)]


def logged(name):
    """A name as the error log writes it (a backslash doubled)."""
    return name.replace("\\", "\\\\")


def failed_logins(entries, user):
    """The error-log entries (parse_error_log) that say user's logon failed."""
    return [e for e in entries if e.message == f"failed login for {logged(user)}"]


def refusals(entries):
    """The error-log entries that give the platform's reason for refusing a logon."""
    return [e for e in entries if "refused by the platform" in e.message]


# For a test that needs a Windows logon that checks the password: one that refuses it for
# its password, or one that succeeds.
needs_logon_refusal = pytest.mark.skipif(WINE_REFUSES_EVERY_LOGON, reason=WINE_LOGON_REASON)
needs_windows_logon = needs_logon_refusal
# For a test that needs accounts the platform's account database knows.
needs_account_database = pytest.mark.skipif(IS_WINDOWS, reason=WINE_ACCOUNTS_REASON)

# What the error log says of the Windows logon that follows a failed file check.
WINDOWS_ANSWER = "failed login for "


def assert_left_to_windows(r, errors, shown=""):
    """The module found no reason of its own to admit the user and asked Windows, which
    refused (as wine refuses every logon): a 401 and its "failed login for" line.
    `shown` is the user as the error log shows it, when the test wants it checked."""
    assert r.status == 401
    assert f"failed login for {shown}" in errors
