"""tools/demo.sh as an admin meets it: what it prints, what its pages answer, how its files
are kept, what its error log holds, and what stop leaves behind."""

import http.client
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from demo_site import DEMO, ROOT, basic, free_port, index_links, new_site_folder, start_demo


def terminal_text(demo):
    return demo.output[demo.output.index("Demo running:"):]


def module_lines(log):
    return [line for line in log.splitlines() if "[auth_movari:" in line]


def test_the_terminal_lists_every_page_of_the_index(demo):
    links = index_links(demo)
    assert len(links) >= 6
    printed = re.findall(r"^  (http://\S+)$", terminal_text(demo), re.M)
    assert printed == [demo.url + "/"] + [demo.url + link for link in links]
    index = (demo.site / "htdocs" / "index.html").read_text(encoding="utf-8")
    accounts = re.findall(r"<li><b>(.*?)</b>", index)
    assert len(accounts) == 6
    assert re.findall(r"^  (\S.*\S)$", terminal_text(demo).split("how each login is served")[1], re.M)[:6] == accounts


@pytest.mark.parametrize("path, status", [
    ("/", 200),
    ("/whoami/?log", 200),
    ("/protected/?log", 401),
    ("/protected/$guest", 200),
    ("/staff/?log", 401),
    ("/sso/?log", 401),
    ("/post-only/", 200),
])
def test_each_page_answers_a_client_without_credentials_as_the_text_says(demo, path, status):
    assert path == "/" or path in index_links(demo)
    assert demo.get(path)[0] == status


def test_the_secret_is_readable_by_its_owner_only_and_signs_a_token(demo):
    secret = demo.site / "conf" / "sso.secret"
    for holder in (secret, demo.site / "conf" / "site.conf"):
        assert holder.stat().st_mode & 0o077 == 0, holder
    # The passwords: for the workers' group at most (they run as www-data under root).
    for holder in (demo.site / "conf" / "users", demo.site / "accounts" / "passdb"):
        assert holder.stat().st_mode & 0o007 == 0, holder
    assert f"-f {secret} alice" in terminal_text(demo)
    header = subprocess.run([str(ROOT / "build/programs/mlso_token/movari-mlso-token"), "-H", "-f", str(secret),
                             "alice"], capture_output=True, text=True, check=True).stdout.strip()
    name, _, value = header.partition(": ")
    status, _, body = demo.get("/sso/?log", headers={name: value})
    assert status == 200 and "user=alice\n" in body and "auth_type=MLSO\n" in body


def test_linux_logons_leave_no_pam_wrapper_noise_in_the_error_log(demo):
    for credentials, status in [(("carol", "carol-demo"), 200), (("carol", "not-hers"), 401),
                                (("dave", "dave-demo"), 200), (("Carol Danvers", "carol-demo"), 200)]:
        assert demo.get("/protected/?log", auth=credentials)[0] == status
    log = demo.error_log()
    assert "succeeded carol" in log and "failed login for carol" in log
    assert "PWRAP" not in log and "pam_wrapper" not in log
    # Only the server's start and the module's own lines: nothing else writes here.
    others = [line for line in log.splitlines() if line not in module_lines(log)]
    assert all("[mpm_event:notice]" in line or "[core:notice]" in line for line in others), others


def test_a_user_file_login_logs_nothing_and_a_second_request_of_one_connection_no_new_logon(demo):
    before = module_lines(demo.error_log())
    assert demo.get("/protected/?log", auth=("alice", "alice-demo"))[0] == 200
    assert module_lines(demo.error_log()) == before
    # One keep-alive connection stays with one server process, whose login cache answers.
    connection = http.client.HTTPConnection("127.0.0.1", demo.port, timeout=10)
    try:
        counts = []
        for _ in range(2):
            connection.request("GET", "/protected/?log",
                               headers={"Authorization": basic("carol", "carol-demo")})
            answer = connection.getresponse()
            assert answer.status == 200 and "user=carol\n" in answer.read().decode()
            counts.append(len(module_lines(demo.error_log())))
    finally:
        connection.close()
    assert counts[1] == counts[0]


def wrapper_copies(site):
    return [copy for copy in pathlib.Path("/tmp").glob("pam.*/mod_auth_movari2")
            if f"passdb={site}/accounts/passdb" in copy.read_text(errors="replace")]


def test_stop_removes_what_start_made():
    demo = start_demo()
    try:
        pid = int((demo.site / "httpd.pid").read_text())
        assert demo.get("/protected/?log", auth=("carol", "carol-demo"))[0] == 200
        assert wrapper_copies(demo.site)
        assert demo.stop().splitlines() == [f"demo: removed {demo.site}", "demo stopped"]
        assert not demo.site.exists()
        assert not pathlib.Path(f"/proc/{pid}").exists()
        assert wrapper_copies(demo.site) == []
        assert demo.stop().splitlines() == [f"demo: no demo server was running (looked for {demo.site}/httpd.pid)"]
    finally:
        demo.stop()
        shutil.rmtree(demo.site.parent, ignore_errors=True)


def test_a_folder_the_demo_did_not_make_is_neither_used_nor_removed():
    site = new_site_folder()
    site.mkdir()
    (site / "keep.txt").write_text("an admin's file\n")
    env = {"MOVARI_DEMO_SITE": str(site), "MOVARI_DEMO_PORT": str(free_port())}
    try:
        started = subprocess.run([str(DEMO)], env=dict(os.environ, **env), capture_output=True,
                                 text=True, timeout=60, stdin=subprocess.DEVNULL)
        assert started.returncode == 1
        assert f"demo: {site} exists and was not made by the demo" in started.stderr
        stopped = subprocess.run([str(DEMO), "stop"], env=dict(os.environ, **env),
                                 capture_output=True, text=True, timeout=60)
        assert stopped.returncode == 0 and "removed" not in stopped.stdout
        assert sorted(p.name for p in site.iterdir()) == ["keep.txt"]
    finally:
        shutil.rmtree(site.parent, ignore_errors=True)
