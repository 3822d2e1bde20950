"""The directives in the real server: storage, defaults, refusals, help texts."""
import html
import re

import pytest

from harness import IS_HTTPD22, server_fixture

HELP = {
    "MovariAuthUserFile": "text file containing user IDs and passwords",
    "MovariAuthGroupFile": "text file containing group names and member user IDs",
    "MovariAuthPublicFile": "text file containing group and user names for public access",
    "MovariAuthAuthoritative": "Set to 'no' to allow access control to be passed along to lower modules if the UserID is not known to this module",
    "MovariAuthDebug": "Set to 'yes' to send loing debugging to error_log.",
    "MovariNoDomainSearch": "Set to 'yes' to prevent the module from searching a domain for a user account that didn't specify one",
    "MovariADLumoraAdmin": "Set to 'yes' to use Active Directory to log in the lumoradmin account instead of using the local apache.userfile",
    "MovariAuthDisableBasic": "Set to 'yes' to disable Movari module basic authentication and use only Sorvik authentication",
    "MovariAuthUseAuthFile": "Set to 'yes' to to check for a login using MovariAuthUserFile  before checking against the local system/Active Directory",
    "MovariAuthTimeTolerance": "Set to time discrepancy tolerance between the Sorvik server and this server when using Sorvik Auth. Default is 5 seconds.",
    "MovariAuthSharedSecret": "Set the common password between Sorvik and Dalmet for SSO here.Don't forget to set permissions right for httpd.conf",
    "MovariAuthSystemLogon": "Set to 'no' to check Basic passwords against MovariAuthUserFile only, without the local system/Active Directory logon and its login cache",
}

DEFAULTS = {
    "user_file": "(null)", "group_file": "(null)", "public_file": "(null)",
    "shared_secret": "(null)", "authoritative": "1", "debug": "0", "no_domain_search": "0",
    "ad_lumora_admin": "0", "disable_basic": "0", "time_tolerance": "5", "use_auth_file": "1",
    "system_logon": "1",
}

ALL_DIRECTIVES = """
<Location /all>
  MovariAuthUserFile conf/users standard
  MovariAuthGroupFile conf/groups
  MovariAuthPublicFile /srv/public.txt standard
  MovariAuthAuthoritative Off
  MovariAuthDebug On
  MovariNoDomainSearch On
  MovariADLumoraAdmin On
  MovariAuthDisableBasic On
  MovariAuthUseAuthFile Off
  MovariAuthTimeTolerance -1
  MovariAuthSharedSecret s3cret
  MovariAuthSystemLogon Off
</Location>
<Location /single>
  MovariAuthUserFile conf/users
</Location>
<Location /outer>
  MovariAuthUserFile conf/users
  MovariAuthAuthoritative Off
</Location>
<Location /outer/inner>
  MovariAuthDebug On
</Location>
<Location /outer/other>
  AddType text/x-other .other
</Location>
<IfModule mod_auth_movari2.c>
  <Location /ifmodule-file>
    MovariAuthTimeTolerance 7
  </Location>
</IfModule>
<IfModule auth_movari_module>
  <Location /ifmodule-record>
    MovariAuthTimeTolerance 8
  </Location>
</IfModule>
"""


server = server_fixture(ALL_DIRECTIVES)


def config_at(server, path):
    r = server.request(path)
    assert r.status == 200, r.body
    shown = r.probe()
    return {k: shown[k] for k in DEFAULTS}


def test_no_directive_gives_the_defaults(server):
    assert config_at(server, "/") == DEFAULTS


def test_all_directives_are_stored(server):
    assert config_at(server, "/all") == {
        "user_file": f"{server.root}/conf/users",  # relative to the server root
        "group_file": f"{server.root}/conf/groups",
        "public_file": "/srv/public.txt",
        "shared_secret": "(set)",
        "authoritative": "0", "debug": "1", "no_domain_search": "1", "ad_lumora_admin": "1",
        "disable_basic": "1", "time_tolerance": "-1", "use_auth_file": "0", "system_logon": "0",
    }


def test_type_standard_stores_the_same_path_as_no_type(server):
    assert config_at(server, "/single")["user_file"] == config_at(server, "/all")["user_file"]


def test_nested_section_inherits_nothing(server):
    assert config_at(server, "/outer")["authoritative"] == "0"
    assert config_at(server, "/outer/inner") == dict(DEFAULTS, debug="1")


def test_section_without_module_directives_keeps_the_enclosing_record(server):
    assert config_at(server, "/outer/other") == config_at(server, "/outer")


@pytest.mark.parametrize("path, tolerance", [("/ifmodule-file", "7"), ("/ifmodule-record", "8")])
def test_ifmodule_sections_match_the_module(server, path, tolerance):
    assert config_at(server, path)["time_tolerance"] == tolerance


@pytest.mark.parametrize("snippet, message", [
    ("MovariAuthUserFile users Standard", "Invalid auth file type: Standard"),
    ("MovariAuthGroupFile groups dbm", "Invalid auth file type: dbm"),
    ("MovariAuthPublicFile public STANDARD", "Invalid auth file type: STANDARD"),
    ("MovariAuthUserFile a standard extra",
     "MovariAuthUserFile takes 1-2 arguments, text file containing user IDs and passwords"),
    ("MovariAuthDebug maybe", "MovariAuthDebug must be On or Off"),
    ("MovariAuthSystemLogon no", "MovariAuthSystemLogon must be On or Off"),
    ("MovariAuthTimeTolerance soon", "Invalid value for directive MovariAuthTimeTolerance, expected integer"),
    ("MovariAuthTimeTolerance 5s", "Invalid value for directive MovariAuthTimeTolerance, expected integer"),
    ("MovariAuthSharedSecret",
     "MovariAuthSharedSecret takes one argument, Set the common password between Sorvik and Dalmet"),
])
def test_malformed_values_are_refused(httpd_config, snippet, message):
    code, out = httpd_config(f"<Location /x>\n  {snippet}\n</Location>").check_config()
    assert code != 0
    assert message in out


def test_directives_belong_in_sections_only(httpd_config):
    code, out = httpd_config("MovariAuthDebug On").check_config()
    assert code != 0
    assert "MovariAuthDebug not allowed here" in out


@pytest.mark.parametrize("override, tolerance", [("AuthConfig", "9"), ("None", "5")])
def test_access_files_apply_only_with_allowoverride_authconfig(httpd_config, override, tolerance):
    s = httpd_config(f'<Directory "{{root}}/htdocs">\n  AllowOverride {override}\n</Directory>',
                     files={"htdocs/dir/.htaccess": "MovariAuthTimeTolerance 9\n"})
    assert config_at(s.start(), "/dir/")["time_tolerance"] == tolerance


def test_config_with_all_directives_passes_the_syntax_check(httpd_config):
    code, out = httpd_config(ALL_DIRECTIVES).check_config()
    assert code == 0, out
    assert "Syntax OK" in out


@pytest.mark.skipif(IS_HTTPD22, reason="2.2's -L runs before LoadModule: it lists only the "
                                        "modules linked into the server")
def test_directive_listing_shows_the_help_texts(httpd_config):
    code, out = httpd_config().run_server("-L")
    assert code == 0, out
    lines = out.splitlines()
    listed = {}
    for i, line in enumerate(lines):
        name, _, owner = line.partition(" ")
        if owner == "(mod_auth_movari2.c)":
            listed[name] = lines[i + 1].strip()
    assert listed == HELP
    assert list(listed) == list(HELP)  # declared in this order


def test_server_info_shows_the_directives_with_their_help_texts(httpd):
    s = httpd("<Location /server-info>\n  SetHandler server-info\n</Location>", extra_modules=["info"])
    r = s.request("/server-info?mod_auth_movari2.c")
    assert r.status == 200
    shown = re.findall(r"<dd><tt>(\w+) - <i>(.*?)</i></tt></dd>", r.body.decode())
    assert [(name, html.unescape(text)) for name, text in shown] == list(HELP.items())
