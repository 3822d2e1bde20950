"""Runs tools/demo.sh as an admin would, on a free loopback port and in a site folder of its
own (MOVARI_DEMO_SITE), so that a demo someone started on this machine is left alone.

    demo = start_demo()   # tools/demo.sh, its terminal text in demo.output
    demo.get("/whoami/?log", auth=("carol", "carol-demo"))
    demo.stop()           # tools/demo.sh stop, its text returned

The demo builds the tree's build/ folder itself (a no-op after tools/test.sh's build).
"""

import base64
import dataclasses
import html.parser
import os
import pathlib
import socket
import subprocess
import tempfile
import urllib.error
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = ROOT / "tools" / "demo.sh"


def basic(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@dataclasses.dataclass
class Demo:
    site: pathlib.Path
    port: int
    output: str

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def env(self):
        return dict(os.environ, MOVARI_DEMO_SITE=str(self.site), MOVARI_DEMO_PORT=str(self.port))

    def get(self, path, auth=None, headers=()):
        """(status, headers, body) of one request on a connection of its own."""
        request = urllib.request.Request(self.url + path, headers=dict(headers))
        if auth:
            request.add_header("Authorization", basic(*auth))
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, answer.headers, answer.read().decode()
        except urllib.error.HTTPError as error:
            return error.code, error.headers, error.read().decode()

    def error_log(self):
        return (self.site / "logs" / "error.log").read_text(encoding="utf-8", errors="replace")

    def access_log(self):
        return (self.site / "logs" / "access.log").read_text(encoding="utf-8", errors="replace")

    def stop(self):
        done = subprocess.run([str(DEMO), "stop"], env=self.env(), capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stdout + done.stderr
        return done.stdout


def new_site_folder():
    """A folder for MOVARI_DEMO_SITE that the server's workers (www-data, when the tests run
    as root) can enter: pytest's own temporary folders are for their owner only."""
    parent = pathlib.Path(tempfile.mkdtemp(prefix="movari-demo-"))
    parent.chmod(0o755)
    return parent / "site"


def start_demo(site=None):
    demo = Demo(site=site or new_site_folder(), port=free_port(), output="")
    done = subprocess.run([str(DEMO)], env=demo.env(), capture_output=True, text=True, timeout=600,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise RuntimeError(f"tools/demo.sh failed ({done.returncode}):\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    demo.output = done.stdout
    return demo


class _Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.append(dict(attrs)["href"])


def index_links(demo):
    """The links of the demo's index, in their order."""
    parser = _Links()
    parser.feed((demo.site / "htdocs" / "index.html").read_text(encoding="utf-8"))
    return parser.links
