"""The user and group files at paths that are not ASCII. On Windows they are opened by their
UTF-16 names, as the server opens its own configuration files (and the module its
public-access file), never by the ANSI code page's reading of the path's UTF-8 bytes; a path
that the configuration writes decomposed (e + U+0301) opens the file stored under its
precomposed name, as the public-access file's does."""
import unicodedata

import pytest

from auth_helpers import attempt, basic, basic_location, htpasswd_line
from harness import IS_WINDOWS, Httpd

FOLDERS = {"cafe": "café", "zugaenge": "Zugänge ✓ 公開"}
# Each spelling of the path with the user that asks through it: under wine, whose logon
# admits anyone, a login cached for one case must not answer for another.
SPELLINGS = {"precomposed": ("NFC", "alice"), "decomposed": ("NFD", "bob")}


def password(folder):
    return f"pw in {folder}"


# Each file, which lets both users in, with a location that only it can open to them.
KINDS = {
    "user": ("MovariAuthUserFile", "Require valid-user",
             lambda folder: "".join(htpasswd_line(user, password(folder), "-s") for _, user in SPELLINGS.values())),
    "group": ("MovariAuthGroupFile", "Require group admins", lambda folder: "admins: alice bob\n"),
}


@pytest.fixture(scope="module")
def server():
    # The server's own reader opens each folder's sections from an Include there: the
    # control that the path reaches it (stored precomposed, the one spelling it opens).
    files = {f"{folder}/{kind}s": text(folder) for folder in FOLDERS.values() for kind, (_, _, text) in KINDS.items()}
    s = Httpd("".join(f'Include "{{root}}/{folder}/auth.conf"\n' for folder in FOLDERS.values()), files=files)
    for name, folder in FOLDERS.items():
        s.write_file(f"{folder}/auth.conf", "".join(
            basic_location(f"/{kind}/{name}/{spelling}",
                           f'{directive} "{s.root}/{unicodedata.normalize(form, folder)}/{kind}s"', require)
            for kind, (directive, require, _) in KINDS.items() for spelling, (form, _) in SPELLINGS.items()))
    s.start()
    yield s
    s.cleanup()


@pytest.mark.parametrize("spelling", list(SPELLINGS))
@pytest.mark.parametrize("folder", list(FOLDERS))
@pytest.mark.parametrize("kind", list(KINDS))
def test_an_account_file_at_a_non_ascii_path(server, kind, folder, spelling):
    if spelling == "decomposed" and not IS_WINDOWS:
        pytest.skip("on Linux a file name is its bytes: the user and group files open the "
                    "name as written, as the server's own reader does")
    path = f"/{kind}/{folder}/{spelling}"
    user = SPELLINGS[spelling][1]
    if kind == "user":
        r, log, errors = attempt(server, path, basic(user, password(FOLDERS[folder])))
    else:
        r, log, errors = attempt(server, path, headers=[("X-Probe-User", user)])
    assert r.status == 200
    assert log["user"] == user
    assert errors == ""  # admitted by the file: nothing failed to open, no logon was asked
