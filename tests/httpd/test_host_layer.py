"""2.2's require-line semantics: the 2.2 core's own, and the same through mod_require22 on
Apache 2.4. The same table runs against both servers."""
import base64

import pytest

from harness import IS_HTTPD22, server_fixture

only_24 = pytest.mark.skipif(IS_HTTPD22, reason="2.2's core keeps require lines itself: there "
                                                "is no host module")

NESTED = """
<Location /area>
  AuthType Basic
  AuthName "Dalmet"
  Require valid-user
</Location>
<Location /area/posts>
  <Limit POST>
    Require valid-user
  </Limit>
</Location>
<Location /area/except-get>
  <LimitExcept GET>
    Require valid-user
  </LimitExcept>
</Location>
<Location /area/other>
  MovariAuthDebug On
</Location>
"""


server = server_fixture(NESTED)


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/", 200),                    # no require line at all
    ("GET", "/area", 401),
    ("GET", "/area/posts", 200),          # the inner lines replace the outer ones whole
    ("POST", "/area/posts", 401),
    ("GET", "/area/except-get", 200),
    ("HEAD", "/area/except-get", 200),    # HEAD is GET for method masks
    ("DELETE", "/area/except-get", 401),
    ("GET", "/area/other", 401),          # a section without Require keeps the enclosing lines
    ("BREW", "/area/except-get", 401),    # an unregistered method is limited by LimitExcept
])
def test_require_lines_decide_who_must_authenticate(server, method, path, status):
    r = server.request(path, method=method, body=b"x" if method == "POST" else b"")
    assert r.status == status


def test_unauthenticated_request_runs_no_authentication(server):
    mark = server.mark()
    r = server.request("/area/posts", headers=[("Authorization", "Basic " + base64.b64encode(b"a:b").decode())])
    assert r.status == 200
    assert r.probe()["user"] == "(null)"
    assert server.error_log_since(mark) == ""


@only_24
def test_without_the_host_module_access_is_refused(httpd):
    s = httpd("<Location /p>\n  AuthType Basic\n  AuthName \"Dalmet\"\n</Location>", load_host=False)
    mark = s.mark()
    r = s.request("/p", headers=[("Authorization", "Basic " + base64.b64encode(b"a:b").decode())])
    assert r.status == 500
    assert "LoadModule require22_module" in s.error_log_since(mark)


@only_24
@pytest.mark.parametrize("same_words", ["authz_user", "authz_groupfile"])
def test_host_module_refuses_to_run_beside_modules_of_the_same_words(httpd_config, same_words):
    code, out = httpd_config(extra_modules=["authz_core", same_words]).check_config()
    assert code != 0
    assert f"mod_require22 cannot be loaded with mod_{same_words}.c" in out
