"""MovariAuthDebug and MovariNoDomainSearch act on the whole server process, for good: a
.htaccess may not set them (any client could then flip them for every site with one
request), while the main configuration sets them in any of its sections."""
import pytest

from auth_helpers import attempt, basic, basic_location, needs_windows_logon
from harness import Account, server_fixture

DOMAIN = "corp.example"
SWITCHES = ("MovariAuthDebug", "MovariNoDomainSearch")
DEBUG_MESSAGE = "Movari Apache Module in debug mode"


def refusal(switch):
    return (f"{switch} cannot occur within htaccess files: it acts on the whole server process, "
            "so only the main configuration may set it")


def access_file(switch):
    return f'AuthType Basic\nAuthName "Dalmet"\n{switch} On\nRequire valid-user\n'


BOTH_ON = "".join(f"  {switch} On\n" for switch in SWITCHES)
CONFIG = f"""
<Directory "{{root}}/htdocs">
  AllowOverride AuthConfig
</Directory>
<Directory "{{root}}/htdocs/main">
{BOTH_ON}</Directory>
<Location /location>
{BOTH_ON}</Location>
<Files "switches.txt">
{BOTH_ON}</Files>
""" + basic_location("/win")

server = server_fixture(
    CONFIG,
    accounts=[Account("alice", "alice-pw"), Account("bob", "bob-pw", domain=DOMAIN)],
    hostname=f"web01.{DOMAIN}",
    files={**{f"htdocs/{switch}/.htaccess": access_file(switch) for switch in SWITCHES},
           "htdocs/main/.keep": "", "htdocs/files/switches.txt": ""})


@needs_windows_logon
@pytest.mark.parametrize("switch, user, password", [
    ("MovariAuthDebug", "alice", "alice-pw"),
    ("MovariNoDomainSearch", "bob", "bob-pw"),   # bob is found only by the retry in the domain
])
def test_a_switch_in_an_access_file_is_refused_and_stays_off(server, switch, user, password):
    r, _, errors = attempt(server, f"/{switch}/", basic("alice", "alice-pw"))
    assert r.status == 500
    assert f"{server.root}/htdocs/{switch}/.htaccess: {refusal(switch)}" in errors
    # Elsewhere the process still retries in the domain and writes no debug message.
    r, _, errors = attempt(server, "/win", basic(user, password))
    assert r.status == 200
    assert DEBUG_MESSAGE not in errors


@pytest.mark.parametrize("path", ["/main/", "/location", "/files/switches.txt"])
def test_the_main_configuration_sets_the_switches_in_any_section(server, path):
    r = server.request(path)  # no require line: the probe shows the record, nothing is switched
    assert r.status == 200
    assert (r.probe()["debug"], r.probe()["no_domain_search"]) == ("1", "1")
