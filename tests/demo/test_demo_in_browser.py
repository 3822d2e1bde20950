"""The demo in a real browser: Debian's chromium, headless, signing in through its own
prompt (answered over DevTools), keeping and sending the lmuser cookie. The index's
screenshot is left in the build tree (build/browser/demo-index.png)."""

import pytest

import browser as chromium
from demo_site import ROOT, index_links

pytestmark = pytest.mark.skipif(chromium.missing() is not None, reason=str(chromium.missing()))

SCREENSHOT = ROOT / "build" / "browser" / "demo-index.png"


@pytest.fixture
def browser():
    """A browser of its own for each test: no credentials or cookies from another."""
    with chromium.Browser() as running:
        yield running


def header(sent, name):
    return next((value for key, value in sent.items() if key.lower() == name.lower()), None)


def shown(page):
    return page.text.splitlines()


def test_the_index_lists_every_page_and_its_screenshot_is_saved(demo, browser):
    page = browser.open(demo.url + "/")
    assert (page.status, page.title, page.prompts) == (200, "mod_auth_movari2 demo", 0)
    for link in index_links(demo):
        assert link in page.text
    assert "Accounts, and how each login is served" in page.text
    SCREENSHOT.unlink(missing_ok=True)
    browser.screenshot(SCREENSHOT)
    assert SCREENSHOT.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_basic_login_typed_into_the_prompt(demo, browser):
    page = browser.open(demo.url + "/protected/?log", typed=[("alice", "alice-demo")])
    assert (page.status, page.prompts) == (200, 1)
    assert "user=alice" in shown(page) and "auth_type=Basic" in shown(page)
    # Sent first without credentials; the challenge brought the prompt, and the server's
    # access log names the user of the answered try.
    assert header(page.sent[0], "Authorization") is None
    assert '127.0.0.1 alice "GET /protected/?log HTTP/1.1" 200' in demo.access_log().splitlines()


def test_a_wrong_password_ends_on_the_401_page(demo, browser):
    page = browser.open(demo.url + "/protected/?log", typed=[("alice", "not-alices")])
    # The server asks again; the second prompt is cancelled, which shows the answer's page.
    assert (page.status, page.prompts, page.title) == (401, 2, "401 Unauthorized")
    assert "could not verify that you are authorized" in page.text
    assert "user alice: authentication failure using auth file for \"/protected/\": Password Mismatch" \
        in demo.error_log()


def test_the_lmuser_cookie_lets_the_public_user_back_in_without_credentials(demo, browser):
    page = browser.open(demo.url + "/protected/$guest")
    assert (page.status, page.prompts) == (200, 0)
    assert "user=guest" in shown(page) and "note:cookie=guest" in shown(page)
    assert browser.cookie("lmuser") == "guest"

    page = browser.open(demo.url + "/protected/?log")
    assert (page.status, page.prompts) == (200, 0)
    assert "user=guest" in shown(page)
    assert page.sent and all(header(sent, "Authorization") is None for sent in page.sent)
    assert all("lmuser=guest" in (header(sent, "Cookie") or "") for sent in page.sent)


def test_a_public_user_signs_in_with_any_password_and_gets_the_cookie(demo, browser):
    page = browser.open(demo.url + "/protected/?log", typed=[("guest", "anything at all")])
    assert (page.status, page.prompts) == (200, 1)
    assert "user=guest" in shown(page)
    assert browser.cookie("lmuser") == "guest"


@pytest.mark.parametrize("user, password, status, lines", [
    # A Linux account in the group: its logon is the page's message for the connection.
    ("carol", "carol-demo", 200, ["user=carol"]),
    ("alice", "alice-demo", 200, ["user=alice"]),
    # Signed in, but not in the group: asked again, then the 401 page.
    ("dave", "dave-demo", 401, []),
])
def test_the_group_page(demo, browser, user, password, status, lines):
    page = browser.open(demo.url + "/staff/?log", typed=[(user, password)])
    assert page.status == status
    for line in lines:
        assert line in shown(page)
    if user == "carol":
        assert any(line.startswith("log=succeeded carol") for line in shown(page))
    if status == 401:
        assert (page.prompts, page.title) == (2, "401 Unauthorized")
