"""Names that must never be established and schemes that are not the module's: control
characters from every source of a user name, the cookie only for names it can carry, and
locations of other AuthTypes left to their own modules."""
import pytest

from auth_helpers import attempt, b64, basic, basic_location
from harness import Account, register_secret, server_fixture
from sign_on_tokens import clock, md5_token

SECRET = register_secret("names-secret")
CONTROL = ["\r\n", "\r", "\n", "\x1b", "\x7f", "\t"]

CONFIG = (
    basic_location("/basic", "MovariAuthPublicFile {root}/public")
    + f'<Location /mlso>\n  AuthType MLSO\n  AuthName "Dalmet"\n  MovariAuthSharedSecret {SECRET}\n'
      "  Require valid-user\n</Location>\n"
    + "".join(f'<Location /{t}>\n  AuthType {t}\n  AuthName "Dalmet"\n  Require valid-user\n</Location>\n'
              for t in ("Negotiate", "openid-connect"))
)
# Each name with a control character is public here, so that only the refusal keeps it out.
PUBLIC = "guest\n" + "".join(f"gu{c}est\n" for c in CONTROL if "\n" not in c) + "gu;est\nsp ace\n"

server = server_fixture(CONFIG, files={"public": PUBLIC}, accounts=[Account("carol", "carol-pw")])


def mlso(name, at):
    return f"MLSO {b64(name)}:{md5_token(SECRET, at)}"


@pytest.mark.parametrize("control", CONTROL, ids=repr)
def test_control_characters_are_refused_from_every_source(server, control):
    name = f"gu{control}est"
    header_safe = "\r" not in control and "\n" not in control
    cases = [("/basic", [("Authorization", basic(name, "x"))], None),
             ("/mlso", [("Authorization", mlso(name, clock()))], None)]
    if header_safe:  # CR and LF cannot travel in a header or a request line at all
        cases += [("/basic", [("Cookie", f"lmuser={name}")], None),
                  ("/basic", [], f"GET /basic/page$gu{control}est HTTP/1.1")]
    for path, headers, request_line in cases:
        r = server.request(path, headers=headers, request_line=request_line)
        # The server itself may refuse a control byte in the request line (400).
        assert r.status in (400, 401), (path, headers, request_line, r.status)


def test_a_clean_name_of_each_source_still_gets_in(server):
    for path, headers, request_line in [
            ("/basic", [("Authorization", basic("guest", "x"))], None),
            ("/mlso", [("Authorization", mlso("guest", clock()))], None),
            ("/basic", [("Cookie", "lmuser=guest")], None),
            ("/basic", [], "GET /basic/page$guest HTTP/1.1")]:
        r = server.request(path, headers=headers, request_line=request_line)
        assert (r.status, r.probe()["user"]) == (200, "guest")


@pytest.mark.parametrize("name, cookie", [
    ("guest", "lmuser=guest; path=/"),
    ("gu;est", None),     # would end the cookie and name "gu"
    ("sp ace", None),     # white space, quotes, commas and backslashes cannot travel unquoted
])
def test_the_cookie_is_set_only_for_names_it_can_carry(server, name, cookie):
    r, _, _ = attempt(server, "/basic", basic(name, "x"))
    assert r.status == 200  # public either way
    assert r.header_values("Set-Cookie") == ([cookie] if cookie else [])


@pytest.mark.parametrize("path", ["/Negotiate", "/openid-connect"])
def test_locations_of_other_schemes_are_left_to_their_modules(server, path):
    r, log, errors = attempt(server, path, basic("carol", "carol-pw"))
    # No module here claims the scheme, so the server answers 500 itself; the module read
    # no credentials and logged nobody on.
    assert r.status == 500
    assert log["user"] == "-"
    assert "succeeded" not in errors and "failed login" not in errors
