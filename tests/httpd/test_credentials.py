"""Reading Basic and MLSO credentials, and the challenges of 401 answers, in the real server."""
import pytest

from auth_helpers import attempt, b64, messages, needs_logon_refusal
from harness import IS_HTTPD22, WINE_ADMITS_EVERY_LOGON, Httpd, parse_error_log, server_fixture

LOCATIONS = """
<Location /basic>
  AuthType Basic
  AuthName "Dalmet"
  Require valid-user
</Location>
<Location /mlso>
  AuthType MLSO
  AuthName "Dalmet"
  MovariAuthSharedSecret s3cret
  Require valid-user
</Location>
<Location /no-authname>
  AuthType Basic
  Require valid-user
</Location>
<Location /mlso-no-authname>
  AuthType MLSO
  MovariAuthSharedSecret s3cret
  Require valid-user
</Location>
<Location /not-authoritative>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthAuthoritative Off
  Require valid-user
</Location>
<Location /basic-disabled>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthDisableBasic On
  Require valid-user
</Location>
<Location /basic-disabled-sso>
  AuthType MLSO
  AuthName "Dalmet"
  MovariAuthSharedSecret s3cret
  MovariAuthDisableBasic On
  Require valid-user
</Location>
<Location /basic-disabled-not-authoritative>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthDisableBasic On
  MovariAuthAuthoritative Off
  Require valid-user
</Location>
<Location /limit-post>
  AuthType Basic
  AuthName "Dalmet"
  <Limit POST>
    Require valid-user
  </Limit>
</Location>
<Location /debug>
  AuthType Basic
  AuthName "Dalmet"
  MovariAuthDebug On
  Require valid-user
</Location>
"""

# Secret set / Basic disabled, for the four kinds of challenge.
for name, secret, disabled in [("both", True, False), ("mlso-only", True, True),
                               ("basic-only", False, False), ("none", False, True)]:
    LOCATIONS += f"""
<Location /challenge/{name}>
  AuthType MLSO
  AuthName "R"
  {"MovariAuthSharedSecret s" if secret else ""}
  MovariAuthDisableBasic {"On" if disabled else "Off"}
  Require valid-user
</Location>
"""


server = server_fixture(LOCATIONS)


@pytest.mark.parametrize("authorization, user", [
    ("Basic " + b64(b"alice:secret"), "alice"),
    ("basic " + b64(b"alice:secret"), "alice"),
    ("BaSiC " + b64(b"alice:secret"), "alice"),
    ("Basic  \t \t" + b64(b"alice:secret"), "alice"),
    ("Basic " + b64(b"alice:pa:ss:"), "alice"),
    ("Basic " + b64(b"alice"), "alice"),
    ("Basic " + b64(b":secret"), '""'),
    ("Basic " + b64(b"::"), '""'),
    ("Basic !!!!", '""'),
    ("Basic", '""'),
    ("Basic " + b64(b"dom\\al ice:x"), "dom\\\\al ice"),
])
def test_basic_credentials_are_read(server, authorization, user):
    r, entry, errors = attempt(server, "/basic", authorization)
    assert entry["user"] == user
    assert entry["auth_type"] == "Basic"  # the constant, whatever the header's spelling
    if WINE_ADMITS_EVERY_LOGON and user != '""':
        return  # wine logs every named user on (or its login cache remembers the last)
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']
    shown = "" if user == '""' else user  # both logs escape a backslash alike
    assert f"failed login for {shown}" in messages(errors)


def test_passwords_never_reach_the_logs(server):
    _, _, errors = attempt(server, "/basic", "Basic " + b64(b"alice:pa:ss-word"))
    assert "pa:ss-word" not in errors and "ss-word" not in errors


@pytest.mark.parametrize("decoded", [b"admin\x00x:pw", b"bob:pw\x00", b"\x00"])
def test_credentials_holding_a_nul_byte_name_no_user(server, decoded):
    r, entry, errors = attempt(server, "/basic", "Basic " + b64(decoded))
    assert r.status == 401
    assert entry["user"] == "-"
    assert r.header_values("WWW-Authenticate") == ['Basic realm="Dalmet"']
    assert "client sent credentials holding a NUL byte: /basic" in errors


@pytest.mark.parametrize("authorization, user", [
    ("MLSO " + b64(b"carol"), "carol"),                       # no colon: empty digest
    ("mlso \t" + b64(b"carol") + ":" + "0" * 32, "carol"),
    ("MLSO " + b64(b"carol") + ":" + b64(b"x"), "carol"),     # the digest is not decoded
    ("MLSO :" + "0" * 32, '""'),
])
def test_mlso_credentials_are_read(server, authorization, user):
    r, entry, _ = attempt(server, "/mlso", authorization)
    assert r.status == 401  # tokens are not verified yet: refused
    assert entry["user"] == user
    assert entry["auth_type"] == "MLSO"
    assert r.header_values("WWW-Authenticate") == ['MLSO realm="Dalmet"', 'Basic realm="Dalmet"']


def test_mlso_name_with_a_nul_byte_is_refused(server):
    r, entry, errors = attempt(server, "/mlso", "MLSO " + b64(b"carol\x00x") + ":" + "0" * 32)
    assert r.status == 401 and entry["user"] == "-"
    assert "holding a NUL byte" in errors


@pytest.mark.parametrize("name, challenges", [
    ("both", ['MLSO realm="R"', 'Basic realm="R"']),
    ("mlso-only", ['MLSO realm="R"']),
    ("basic-only", ["Negotiate", 'Basic realm="R"']),
    ("none", ["Negotiate"]),
])
def test_challenges_with_another_modules_challenge_present(server, name, challenges):
    r, _, _ = attempt(server, f"/challenge/{name}", headers=[("X-Probe-Challenge", "Negotiate")])
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == challenges


def test_no_authname_and_no_header_is_a_server_error(server):
    r, _, errors = attempt(server, "/no-authname")
    assert r.status == 500
    assert "need AuthName: /no-authname" in errors
    assert r.header_values("WWW-Authenticate") == []


def test_no_authname_with_basic_credentials_is_a_server_error(server):
    r, _, errors = attempt(server, "/no-authname", "Basic " + b64(b"alice:x"))
    assert r.status == 500
    assert "need AuthName: /no-authname" in errors
    assert "failed login" not in errors


def test_no_authname_with_mlso_credentials_is_refused_without_challenge(server):
    r, _, errors = attempt(server, "/mlso-no-authname", "MLSO " + b64(b"carol") + ":" + "0" * 32)
    assert r.status == 401
    assert "need AuthName: /mlso-no-authname" in errors
    assert r.header_values("WWW-Authenticate") == []


def assert_only_the_server_refused(errors, path):
    """The module declined without a word and, with no other module to authenticate, the
    server refused on its own: its error line is the only one."""
    entries = parse_error_log(errors)
    assert len(entries) == 1, errors
    if IS_HTTPD22:
        # 2.2's lines name no module: the core's own words tell its line from the module's.
        assert entries[0].message == (
            f"configuration error:  couldn't check user.  Check your authn provider!: {path}")
    else:
        assert entries[0].module != "auth_movari"


def test_other_scheme_is_declined_and_recorded(server):
    r, entry, errors = attempt(server, "/basic", "Negotiate abc")
    assert r.status == 500
    assert entry["auth_type"] == "Negotiate"
    assert_only_the_server_refused(errors, "/basic")


def test_authtype_mlso_without_header_is_challenged(server):
    r, _, _ = attempt(server, "/mlso")
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == ['MLSO realm="Dalmet"', 'Basic realm="Dalmet"']


@needs_logon_refusal
def test_not_authoritative_declines_a_failed_login(server):
    r, entry, errors = attempt(server, "/not-authoritative", "Basic " + b64(b"alice:x"))
    assert r.status == 500  # nobody else decides
    assert entry["user"] == "alice"
    assert "failed login for alice" in messages(errors)
    assert r.header_values("WWW-Authenticate") == []


@pytest.mark.parametrize("path, challenges", [
    ("/basic-disabled", []),                            # no secret: no challenge to offer
    ("/basic-disabled-sso", ['MLSO realm="Dalmet"']),
])
def test_basic_disabled_refuses_basic_credentials_without_a_word(server, path, challenges):
    r, _, errors = attempt(server, path, "Basic " + b64(b"alice:x"))
    assert r.status == 401
    assert r.header_values("WWW-Authenticate") == challenges
    assert parse_error_log(errors) == []


def test_basic_disabled_not_authoritative_declines_without_a_word(server):
    path = "/basic-disabled-not-authoritative"
    r, _, errors = attempt(server, path, "Basic " + b64(b"alice:x"))
    assert r.status == 500  # declined: nobody else decides
    assert_only_the_server_refused(errors, path)


def test_require_inside_limit_post_does_not_apply_to_get(server):
    r, _, _ = attempt(server, "/limit-post")
    assert r.status == 200
    assert r.probe()["user"] == "(null)"
    r, _, _ = attempt(server, "/limit-post", method="POST", body=b"x=1")
    assert r.status == 401


def test_debug_messages_once_switched_on_stay_on_everywhere():
    s = Httpd(LOCATIONS).start()  # a fresh process: debugging starts off
    try:
        creds = "Basic " + b64(b"alice:x")
        _, _, before = attempt(s, "/basic", creds)
        assert "debug mode" not in before
        _, _, switched = attempt(s, "/debug", creds)
        assert "Movari Apache Module in debug mode" in messages(switched)
        _, _, after = attempt(s, "/basic", creds)
        assert "Movari Apache Module in debug mode" in messages(after)
    finally:
        s.cleanup()


PROXIES = """
ProxyRequests On
<Proxy "*">
  AuthType Basic
  AuthName "proxy"
  Require valid-user
</Proxy>
ProxyPass /reverse/ http://127.0.0.1:9/backend/
<Location /reverse/>
  AuthType Basic
  AuthName "reverse"
  Require valid-user
</Location>
"""


proxy_server = server_fixture(PROXIES, extra_modules=["proxy", "proxy_http"])


def both_headers():
    return [("Proxy-Authorization", "Basic " + b64(b"bob:x")),
            ("Authorization", "Basic " + b64(b"eve:x"))]


def assert_challenged(r, status, header, realm):
    """Neither bob nor eve has an account: the Windows logon refuses them, and the answer is
    the challenge. Under wine, whose logon admits anyone, the request goes on to the
    backend, where nothing listens (503); the user shows which header was read either way."""
    if WINE_ADMITS_EVERY_LOGON:
        assert r.status == 503 and r.header_values(header) == []
    else:
        assert r.status == status and r.header_values(header) == [f'Basic realm="{realm}"']


def test_forward_proxy_uses_the_proxy_headers(proxy_server):
    mark = proxy_server.mark()
    r = proxy_server.request(request_line="GET http://127.0.0.1:9/x HTTP/1.1", headers=both_headers())
    assert_challenged(r, 407, "Proxy-Authenticate", "proxy")  # the server's form of 401 for a forward proxy
    assert proxy_server.access_log_since(mark)[-1]["user"] == "bob"
    assert r.header_values("WWW-Authenticate") == []


def test_reverse_proxy_uses_the_plain_headers(proxy_server):
    mark = proxy_server.mark()
    r = proxy_server.request("/reverse/x", headers=both_headers())
    assert_challenged(r, 401, "WWW-Authenticate", "reverse")
    assert proxy_server.access_log_since(mark)[-1]["user"] == "eve"
    assert r.header_values("Proxy-Authenticate") == []
