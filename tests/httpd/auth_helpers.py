"""Building credentials and account files for the end-to-end tests, and one request with
what it left in the logs."""
import base64
import subprocess

from harness import register_secret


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


def attempt(server, path, authorization=None, headers=(), **kw):
    """A request and what it left in the logs: (response, access-log entry, error-log text)."""
    headers = list(headers)
    if authorization is not None:
        headers.append(("Authorization", authorization))
    mark = server.mark()
    r = server.request(path, headers=headers, **kw)
    entries = server.access_log_since(mark)
    return r, entries[-1], server.error_log_since(mark)
