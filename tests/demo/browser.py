"""Debian's chromium, headless, driven through chromium-driver by python3-selenium, with
the sign-in prompt answered as a person would answer it.

A headless browser has no prompt to type into: a 401 with a Basic challenge leaves the page
waiting for credentials. The browser's own DevTools connection (the Fetch domain's auth
requests) stands in for the person: each prompt takes the next of the credentials given to
open(), and once they run out the prompt is cancelled, which shows the 401 page.

    with Browser() as browser:
        page = browser.open(url, typed=[("alice", "alice-demo")])
        page.status, page.text, page.prompts, page.sent  # sent: the headers of each try
"""

import dataclasses
import json
import shutil
import threading
import urllib.request

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


def missing():
    """Why the browser cannot run here, or None."""
    absent = [path for path in (CHROMIUM, CHROMEDRIVER) if not shutil.which(path)]
    try:
        import selenium  # noqa: F401
        import trio  # noqa: F401
        import trio_websocket  # noqa: F401
    except ImportError as error:
        absent.append(f"the Python module {error.name}")
    if absent:
        return f"{', '.join(absent)} missing (Debian's chromium, chromium-driver, python3-selenium)"
    return None


@dataclasses.dataclass
class Page:
    status: int
    title: str
    text: str
    prompts: int
    sent: list  # the request headers of each try of the page, as the browser sent them


class SignInAnswers:
    """Answers the page's sign-in prompts over a DevTools connection of its own."""

    def __init__(self, debugger_address):
        import trio

        with urllib.request.urlopen(f"http://{debugger_address}/json", timeout=10) as answer:
            targets = json.load(answer)
        self._url = next(t["webSocketDebuggerUrl"] for t in targets if t["type"] == "page")
        self._trio = trio
        self._lock = threading.Lock()
        self._typed = []
        self.prompts = 0
        self._ready = threading.Event()
        self._failure = None
        self._scope = None
        self._token = None
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        if not self._ready.wait(10):
            raise RuntimeError(f"no DevTools connection to the page: {self._failure}")

    def expect(self, typed):
        with self._lock:
            self._typed = list(typed)
            self.prompts = 0

    def _answer(self):
        with self._lock:
            self.prompts += 1
            if self._typed:
                user, password = self._typed.pop(0)
                return {"response": "ProvideCredentials", "username": user, "password": password}
            return {"response": "CancelAuth"}

    def _run(self):
        try:
            self._trio.run(self._serve)
        except Exception as error:  # reported by the constructor or close()
            self._failure = error
            self._ready.set()

    async def _serve(self):
        from trio_websocket import open_websocket_url

        async with open_websocket_url(self._url) as ws:
            ids = iter(range(1, 1 << 31))

            async def send(method, params):
                await ws.send_message(json.dumps({"id": next(ids), "method": method, "params": params}))

            # Every request pauses once at the Fetch domain, and goes on unchanged: only the
            # prompts are answered.
            await send("Fetch.enable", {"handleAuthRequests": True, "patterns": [{"urlPattern": "*"}]})
            self._token = self._trio.lowlevel.current_trio_token()
            with self._trio.CancelScope() as scope:
                self._scope = scope
                self._ready.set()
                while True:
                    message = json.loads(await ws.get_message())
                    params = message.get("params", {})
                    if message.get("method") == "Fetch.requestPaused":
                        await send("Fetch.continueRequest", {"requestId": params["requestId"]})
                    elif message.get("method") == "Fetch.authRequired":
                        await send("Fetch.continueWithAuth", {"requestId": params["requestId"],
                                                              "authChallengeResponse": self._answer()})

    def close(self):
        if self._scope is not None:
            self._trio.from_thread.run_sync(self._scope.cancel, trio_token=self._token)
        self._thread.join(10)


class Browser:
    def __init__(self, width=1100, height=1300):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        # --no-sandbox: the tests run as root, where chromium refuses its sandbox. Nothing
        # but the loopback demo is visited, and nothing in the background is fetched.
        for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         f"--window-size={width},{height}", "--no-first-run", "--disable-sync",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-default-apps", "--disable-extensions"]:
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        try:
            self._answers = SignInAnswers(self.driver.capabilities["goog:chromeOptions"]["debuggerAddress"])
        except Exception:
            self.driver.quit()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._answers.close()
        self.driver.quit()

    def open(self, url, typed=()):
        """Loads url, typing the given (user, password) pairs into its sign-in prompts."""
        self.driver.get_log("performance")  # what earlier pages left
        self._answers.expect(typed)
        self.driver.get(url)
        status, sent = self._document_exchanges()
        return Page(status=status, title=self.driver.title,
                    text=self.driver.find_element("tag name", "body").text,
                    prompts=self._answers.prompts, sent=sent)

    def _document_exchanges(self):
        document = None
        headers = {}
        status = None
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            params = message["params"]
            if message["method"] == "Network.requestWillBeSent" and params.get("type") == "Document":
                document = params["requestId"]
            elif message["method"] == "Network.requestWillBeSentExtraInfo":
                headers.setdefault(params["requestId"], []).append(params["headers"])
            elif message["method"] == "Network.responseReceived" and params["requestId"] == document:
                status = params["response"]["status"]
        return status, headers.get(document, [])

    def cookie(self, name):
        found = self.driver.get_cookie(name)
        return found["value"] if found else None

    def screenshot(self, path):
        path.parent.mkdir(parents=True, exist_ok=True)
        if not self.driver.save_screenshot(str(path)):
            raise RuntimeError(f"no screenshot written to {path}")


if __name__ == "__main__":
    # For tools/test.sh: why the browser stage cannot run, or nothing.
    print(missing() or "")
