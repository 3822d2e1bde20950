"""Debug lines: with MovariAuthDebug On and the server's LogLevel at debug for the module,
every decision about a request is one line at debug level (where the user came from, why a
sign-on token was refused, the login cache, the user file, the system logon, each require
line). They never hold a password, a secret or a digest (the harness checks every log for
the ones the tests send)."""
import pytest

from auth_helpers import attempt, b64, basic, htpasswd_line, module_debug_lines, needs_account_database, \
    needs_logon_refusal
from harness import IS_HTTPD22, Account, parse_error_log, register_secret, server_fixture
from sign_on_tokens import md5_token, steady

SECRET = register_secret("sign-on-secret")
# pam_matrix's answer to a wrong password (and to a name it does not know).
REFUSED = "wrong name or password: Authentication failure (PAM status 7, PAM service mod_auth_movari2)"
# 2.4 filters by module; 2.2 has one level for the whole server.
DEBUG_LEVEL = "LogLevel debug" if IS_HTTPD22 else "LogLevel warn auth_movari:debug"


def location(path, *directives, auth_type="Basic", require=("Require valid-user",), debug="On"):
    lines = [f"AuthType {auth_type}", 'AuthName "Dalmet"', f"MovariAuthDebug {debug}", *directives, *require]
    return f"<Location {path}>\n" + "".join(f"  {line}\n" for line in lines) + "</Location>\n"


FILES = ("MovariAuthUserFile {root}/users", "MovariAuthGroupFile {root}/groups",
         "MovariAuthPublicFile {root}/public")
CONFIG = DEBUG_LEVEL + "\n" + "".join([
    location("/d", *FILES, f"MovariAuthSharedSecret {SECRET}",
             require=("<Limit POST>", "  Require user bob", "</Limit>", "Require group staff",
                      "Require valid-user")),
    location("/strict", *FILES, require=("Require user bob",)),
    location("/no-groups", "MovariAuthUserFile {root}/users", require=("Require group staff",)),
    location("/missing", "MovariAuthUserFile {root}/missing"),
    location("/off", *FILES, "MovariAuthSystemLogon Off"),
    location("/no-file", *FILES, "MovariAuthUseAuthFile Off"),
    location("/sso", auth_type="MLSO"),
])
# "Grace" is the file's spelling of the account grace (one uid for both names).
USERS = htpasswd_line("alice", "alice-pw") + "erin\n" + htpasswd_line("Grace", "grace-file-pw")

ACCOUNTS = [Account("carol", "carol-pw"), Account("dave", "dave-pw"), Account("alice", "alice-pam-pw"),
            Account("grace", "grace-pw", aliases=("Grace",))]
server = server_fixture(CONFIG, accounts=ACCOUNTS,
                        files={"users": USERS, "groups": "staff: alice\n", "public": "guest\n"})


def token(user, digest):
    return "MLSO " + b64(user) + ":" + digest


def require_lines(user, staff=False):
    """What /d's require lines say of a GET by user."""
    return ["Require user bob: does not apply to GET",
            f"Require group staff: grants {user}, a member of staff" if staff else
            f"Require group staff: {user} is a member of none of its groups"] + \
        ([] if staff else [f"Require valid-user: grants {user}"])


# (path, Authorization, other headers, what the lines say; "{users}", "{root}" and "{now}"
# stand for the user file, the server's folder and the server's time in seconds).
CASES = [
    pytest.param("/d", basic("alice", "alice-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file {users}: alice found, the password matches", *require_lines("alice", staff=True)],
                 id="user file"),
    pytest.param("/d", basic("alice", "wrong-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file {users}: alice found, the password does not match its hash",
                  "system logon of alice refused: " + REFUSED],
                 id="hash mismatch, system logon refused", marks=needs_logon_refusal),
    pytest.param("/d", basic("erin", "any-pw"), (),
                 ["user erin from Basic credentials", "login cache miss for erin",
                  "user file {users}: erin found without a hash, which matches no password",
                  "system logon of erin refused: " + REFUSED],
                 id="line without a hash", marks=needs_logon_refusal),
    pytest.param("/d", basic("carol", "carol-pw"), (),
                 ["user carol from Basic credentials", "login cache miss for carol",
                  "user file {users}: no line for carol", "system logon of carol succeeded: account carol",
                  *require_lines("carol")],
                 id="system logon", marks=needs_account_database),
    pytest.param("/d", basic("grace", "grace-pw"), (),
                 ["user grace from Basic credentials", "login cache miss for grace",
                  "user file {users}: no line for grace", "account grace takes the user file's spelling Grace",
                  "system logon of grace succeeded: account Grace", *require_lines("Grace")],
                 id="user file's spelling", marks=needs_account_database),
    pytest.param("/missing", basic("alice", "alice-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file {root}/missing could not be read: no line for alice",
                  "system logon of alice refused: " + REFUSED],
                 id="user file unreadable", marks=needs_logon_refusal),
    pytest.param("/off", basic("carol", "carol-pw"), (),
                 ["user carol from Basic credentials",
                  "login cache not consulted for carol: MovariAuthSystemLogon Off",
                  "user file {users}: no line for carol",
                  "system logon not asked for carol: MovariAuthSystemLogon Off"],
                 id="system logon off"),
    pytest.param("/no-file", basic("alice", "alice-pam-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file not asked for alice: MovariAuthUseAuthFile Off",
                  "system logon of alice succeeded: account alice", "Require valid-user: grants alice"],
                 id="user file off", marks=needs_account_database),
    pytest.param("/d", basic("guest", "any-pw"), (),
                 ["user guest from Basic credentials", "user guest is public: admitted without a password",
                  *require_lines("guest")],
                 id="public user"),
    pytest.param("/d", None, [("Cookie", "lmuser=guest")],
                 ["user guest from the lmuser cookie: public, admitted without credentials",
                  *require_lines("guest")],
                 id="cookie"),
    pytest.param("/d/page$guest", None, (),
                 ["user guest from the request-line suffix, without a password",
                  "user guest is public: admitted without a password", *require_lines("guest")],
                 id="request-line suffix"),
    pytest.param("/d", None, (), ["no Basic credentials read: answered 401"], id="no credentials"),
    pytest.param("/d", basic("", "any-pw"), (),
                 ["user  from Basic credentials", "no user name: refused"], id="empty name"),
    pytest.param("/d", basic("a\x01b", "any-pw"), (),
                 ["user a\\x01b from Basic credentials", "user a\\x01b refused: the name holds a control character"],
                 id="control character"),
    pytest.param("/d", basic("%s%n", "any-pw"), (),
                 ["user %s%n from Basic credentials", "login cache miss for %s%n", "user file {users}: no line for %s%n",
                  "system logon of %s%n refused: " + REFUSED],
                 id="name as data", marks=needs_logon_refusal),
    pytest.param("/d", lambda now: token("alice", md5_token(SECRET, now)), (),
                 ["user alice from a sign-on token (the sign-on server's clock +0 s from ours)",
                  *require_lines("alice", staff=True)],
                 id="sign-on token"),
    pytest.param("/d", lambda now: token("alice", md5_token(SECRET, now)[:31]), (),
                 ["sign-on token for alice refused: malformed, its digest is not 32 hexadecimal digits "
                  "(31 characters)"],
                 id="malformed token"),
    pytest.param("/d", lambda now: token("alice", md5_token(SECRET, now + 9)), (),
                 ["sign-on token for alice refused: no time within the tolerance of 5 s around the server's "
                  "time {now} gives its digest (the search started at the last matched clock offset, +0 s)"],
                 id="token outside the tolerance"),
    pytest.param("/d", lambda now: "MLSO :" + md5_token(SECRET, now), (),
                 ["sign-on token refused: it names no user"], id="token without a name"),
    pytest.param("/sso", lambda now: token("alice", md5_token(SECRET, now)), (),
                 ["sign-on token for alice refused: no MovariAuthSharedSecret here"], id="no secret"),
    pytest.param("/sso", None, (), ["no sign-on token read: answered 401"], id="no token"),
    pytest.param("/strict", basic("alice", "alice-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file {users}: alice found, the password matches", "Require user bob: does not name alice",
                  "no require line grants alice: answered 401"],
                 id="no line grants"),
    pytest.param("/no-groups", basic("alice", "alice-pw"), (),
                 ["user alice from Basic credentials", "login cache miss for alice",
                  "user file {users}: alice found, the password matches",
                  "Require group staff: undecided for alice, no MovariAuthGroupFile here: left to other modules"],
                 id="no group file"),
]


@pytest.mark.parametrize("path, authorization, headers, expected", CASES)
def test_each_decision_is_one_debug_line(server, path, authorization, headers, expected):
    def send(now=None):
        auth = authorization(now) if callable(authorization) else authorization
        line = f"GET {path} HTTP/1.1" if "$" in path else None
        _, _, errors = attempt(server, path.partition("$")[0], auth, headers=headers, request_line=line)
        return now, errors

    # A token is made for the second the server reads, so that the lines can name it.
    now, errors = steady(send) if callable(authorization) else send()
    wanted = [e.format(users=server.root / "users", root=server.root, now=now) for e in expected]
    assert module_debug_lines(errors) == wanted


@needs_account_database
def test_a_login_cache_hit_is_one_line(server):
    attempt(server, "/d", basic("dave", "dave-pw"))
    _, _, errors = attempt(server, "/d", basic("dave", "dave-pw"))
    assert module_debug_lines(errors) == ["user dave from Basic credentials", "login cache hit for dave: account dave",
                                          *require_lines("dave")]


def test_a_token_sent_again_gives_the_line_of_its_first_check(server):
    # The second check answers from the token last matched, without a digest: the same line,
    # the same clock offset.
    def send(now):
        header = token("alice", md5_token(SECRET, now + 3))
        return [module_debug_lines(attempt(server, "/d", header)[2]) for _ in range(2)]

    first = ["user alice from a sign-on token (the sign-on server's clock +3 s from ours)",
             *require_lines("alice", staff=True)]
    assert steady(send) == [first, first]


def test_the_debug_switch_and_the_log_level_both_count(httpd):
    """MovariAuthDebug switches the module's debug messages on; the LogLevel decides whether the
    server writes the debug lines. The two messages of debug mode stay at error level."""
    for level, switch, written in [(DEBUG_LEVEL, "On", True), ("", "On", False), (DEBUG_LEVEL, "Off", False)]:
        s = httpd(level + "\n" + location("/d", "MovariAuthUserFile {root}/users", debug=switch),
                  files={"users": USERS})
        _, _, errors = attempt(s, "/d", basic("alice", "alice-pw"), headers=[("Cookie", "lmuser=guest")])
        assert bool(module_debug_lines(errors)) == written, (level, switch, errors)
        mode = [e.message for e in parse_error_log(errors) if e.level == "error"]
        expected = ["Movari Apache Module in debug mode", "Using cookie. User = guest"] if switch == "On" else []
        assert mode == expected, (level, switch, errors)
