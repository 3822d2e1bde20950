"""movari-check-files against files that each hold one trap, and against clean files."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
CHECKER = REPO / "programs" / "movari_check_files" / "movari_check_files.py"

# htpasswd -m, -2, -5, -B, -d and -s of "Pa55word": every form the server checks.
HASHES = [
    "$apr1$e8B3JrtH$kLu0LbPwmjsbeKPfRud/30",
    "$5$pGyKaXS4O0hiBPvx$IyB0fjY7iCzHoIJ4iY0V8XnFq.puvLp4pjhfuYRRmO4",
    "$6$quYdQqhoM0ihURpU$HyuLg9UU34c/QG1JucF.rG2jPwIWSA/DDmK7TgFz4YKIFS1JK58O13RcDoSsiBRntuxcOECDQ4IWf2Bq2Dykz0",
    "$2y$05$ZaUYN4.NBT4rwT5z4L7syOHp1Yvb0z3Rt1/xHrvmTqDBD7PktK/1q",
    "Z.u5yhxNE0ukI",
    "{SHA}eMh7DtTeZPgXdqKJ+Mzv4dR37gE=",
]
H = HASHES[0]
OPTION = {"user": "--user-file", "group": "--group-file", "public": "--public-file"}
ROOM = 8191  # the reader's buffer less its terminator: a line and its line feed


def run(*args):
    return subprocess.run([sys.executable, str(CHECKER), *map(str, args)], capture_output=True, text=True)


def write(tmp_path, name, content):
    path = tmp_path / name
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    return path


CLEAN = {
    "user": ("# accounts\n\n"
             + "".join(f"user{i}:{h}\n" for i, h in enumerate(HASHES))
             + f"alice:{H}:Alice Liddell:extra\n"       # text after a second colon is ignored
             + f"bob::::{H}\n"                           # a run of colons is one separator
             + f"  henry:{H}  \r\n"                       # the reader trims white space and the CR
             + f"DOM\\frank:{H}\n"
             + f"jos\u00e9:{H}\n"
             + f"ivan:{H}"),                               # no final line feed
    "group": ("# group: members\n"
              "dalmet-users: alice, bob carol\n"
              "dalmet-editors: alice;dave\n"
              "dalmet-editors: \"erin frank\" 'gina'\r\n"
              "  staff:alice,bob;carol  \n"
              + "long: " + "y" * (ROOM - 13) + " alice\n"  # the longest line that fits
              + "empty:\n"
              + "last: ivan"),
    "public": "alice\nstaff\n\n# a name like any other\nbob",
}


@pytest.mark.parametrize("kind", sorted(CLEAN))
def test_clean_files_pass(tmp_path, kind):
    result = run(OPTION[kind], write(tmp_path, kind, CLEAN[kind]))
    assert (result.returncode, result.stdout, result.stderr) == (0, "movari-check-files: no problems found\n", "")


def test_clean_files_together_pass(tmp_path):
    result = run(*[arg for kind in sorted(CLEAN) for arg in (OPTION[kind], write(tmp_path, kind, CLEAN[kind]))],
                 "--server-user", "root")
    assert result.returncode == 0, result.stdout


TRAPS = [
    # kind, file, line, words of the report
    ("public", "alice\r\nbob\n", 1, "carriage return"),
    ("public", "bob\nalice \n", 2, "spaces or tabs"),
    ("public", "\talice\n", 1, "spaces or tabs"),
    ("public", b"al\x00ice\n", 1, "NUL byte"),
    ("public", "bob\nlumoradmin\n", 2, "never public"),
    ("public", "bob\n" + "x" * 1024 + "\n", 2, "longer than 1023 bytes"),
    ("public", b"\xef\xbb\xbfalice\n", 1, "byte order mark"),
    ("group", "staff : alice\n", 1, 'group name "staff "'),
    ("group", "staff: alice\nadmins alice bob\n", 2, "has no colon"),
    ("group", ": alice\n", 1, "no group name"),
    ("group", "staff: alice,,bob\n", 1, '"bob" in "alice,,bob" is never read'),
    ("group", "staff: alice ;bob\n", 1, '"bob" in ";bob" is never read'),
    ("group", "staff: 'alice, ,bob'\n", 1, '"bob" in "alice, ,bob" is never read'),
    ("group", "staff: alice # bob\n", 1, '"bob" after "#" is still a member'),
    ("group", 'staff: x"a,b"y\n', 1, "double quotes"),
    ("group", "staff: alice\\\nadmins: bob\n", 1, "line 2 is read as more members"),
    ("group", "# staff: alice \\\nadmins: bob\n", 1, "line 2 is read as part of this comment"),
    ("group", b"staff: alice\x00 bob\n", 1, "NUL byte"),
    ("group", "staff: bob\nadmins: " + "x" * 9000 + "\n", 2, "does not fit in the reader's 8191 bytes"),
    ("group", "admins: " + "y" * (ROOM - 14) + " alice\n", 1, "does not fit"),  # one byte too long
    ("group", b"\xef\xbb\xbfstaff: alice\n", 1, "byte order mark"),
    ("user", f"alice:{H}\nalice:{HASHES[1]}\n", 2, 'second line for "alice" (the first is line 1)'),
    ("user", f"bob:{H}\nalice\n", 2, '"alice" has no password hash'),
    ("user", "alice:\n", 1, "no password hash"),
    ("user", "alice:Pa55word\n", 1, "not a hash this server can check"),
    ("user", f"alice:{H[:-3]}\n", 1, "not a hash this server can check"),
    ("user", f"alice:{H} # the boss\n", 1, "not a hash this server can check"),
    ("user", f"alice :{H}\n", 1, 'user name "alice " ends with white space'),
    ("user", f":{H}\n", 1, "no user name"),
    ("user", f"# old accounts\\\nbob:{H}\n", 1, "line 2 is read as part of this comment, never as an account"),
    ("user", f"bob:{H}\n" + "long:" + "y" * 9000 + f":{H}\n", 2, '"long" cannot sign in'),
    ("user", f"\ufeffalice:{H}\n", 1, "byte order mark"),
]


@pytest.mark.parametrize("kind, content, line, words", TRAPS)
def test_each_trap_is_reported_once_with_its_line(tmp_path, kind, content, line, words):
    path = write(tmp_path, kind, content)
    before = (path.read_bytes(), path.stat().st_mtime_ns)
    result = run(OPTION[kind], path)
    assert result.returncode == 1
    report = result.stdout.splitlines()
    assert len(report) == 1 and report[0].startswith(f"{path}:{line}: "), result.stdout
    assert words in report[0]
    assert (path.read_bytes(), path.stat().st_mtime_ns) == before  # the file is only read


@pytest.mark.parametrize("kind", sorted(CLEAN))
@pytest.mark.parametrize("make, words", [
    (lambda path: None, "cannot be read (No such file or directory)"),
    (lambda path: path.mkdir(), "is a directory"),
    (lambda path: os.mkfifo(path), "is not a regular file"),   # never opened: the checker would wait
    (lambda path: os.truncate(path.open("wb").name, (64 << 20) + 1), "is larger than the 64 MiB the module reads"),
    ("/proc/self/pagemap", "is a file the kernel makes as it is read (/proc, /sys), which the module counts as missing"),  # empty to stat, and endless
    ("/sys/devices/system/cpu/online", "is a file the kernel makes as it is read (/proc, /sys), which the module counts as missing"),
])
def test_files_the_module_cannot_read(tmp_path, kind, make, words):
    path = tmp_path / kind
    if isinstance(make, str):
        path = make
    else:
        make(path)
    result = run(OPTION[kind], path)
    assert result.returncode == 1
    assert result.stdout.startswith(f"{path}: {words}: ")


KIND_NAMES = {"user": "a user file", "group": "a group file", "public": "a public-access file"}
SHORT_OPTION = {"user": "-u", "group": "-g", "public": "-p"}


@pytest.mark.parametrize("looks, given", [(a, b) for a in sorted(CLEAN) for b in sorted(CLEAN) if a != b])
def test_a_file_given_as_the_wrong_kind_says_so_alone(tmp_path, looks, given):
    """Said once for the file, and its lines not read as the wrong kind: that would report
    every line, and show pieces of a user file's hashes as names."""
    path = write(tmp_path, looks, CLEAN[looks])
    result = run(SHORT_OPTION[given], path)
    assert result.returncode == 1
    report = result.stdout.splitlines()
    assert len(report) == 1, result.stdout
    assert report[0].startswith(f"{path}: looks like {KIND_NAMES[looks]} (")
    assert f"), not {KIND_NAMES[given]}: " in report[0]
    assert f"name it with {SHORT_OPTION[looks]} (" in report[0]
    assert not any(h in result.stdout for h in HASHES)


@pytest.mark.parametrize("kind, content", [
    ("group", "staff:alice\nadmins:bob\n"),   # one member each, no space: could be plain-text passwords
    ("user", f"alice:{H}\nbob:{H} # note\n"),  # a user file with a trap, not a group file
    ("group", f"alice:{H}\nstaff: bob carol\n"),
    ("public", "alice\nstaff: bob\n"),
])
def test_files_that_do_not_tell_their_kind_are_read_as_given(tmp_path, kind, content):
    result = run(OPTION[kind], write(tmp_path, kind, content))
    assert "looks like" not in result.stdout


def test_a_file_the_server_user_cannot_reach(tmp_path):
    folder = tmp_path / "private"
    folder.mkdir(mode=0o700)
    path = write(folder, "public", "alice\n")
    result = run("--server-user", "nobody", "--public-file", path)
    assert result.returncode == 1
    assert f"nobody cannot enter {folder}: no one is public" in result.stdout


def test_spelling_between_the_files(tmp_path):
    users = write(tmp_path, "users", f"alice:{H}\nBob:{H}\n")
    groups = write(tmp_path, "groups", "staff: Alice bob\nadmins: alice\n")
    public = write(tmp_path, "public", "ALICE\nBob\n")
    result = run("-u", users, "-g", groups, "-p", public)
    assert result.stdout.splitlines() == [
        f'{groups}:1: "Alice" is spelled "alice" in {users}: user names compare with their letter case, '
        "so the group does not list the user who signs in by that line",
        f'{groups}:1: "bob" is spelled "Bob" in {users}: user names compare with their letter case, '
        "so the group does not list the user who signs in by that line",
        f'{public}:1: "ALICE" is spelled "alice" in {users}: user names compare with their letter case, '
        "so only a user who types exactly that spelling is public",
    ]


def test_no_hash_is_ever_printed(tmp_path):
    lines = [f"alice:{HASHES[2]} typo\n", f"alice:{H}\n", f"carol:{H}\\\n", f"dave:{HASHES[3]}\n",
             f"eve:{HASHES[1]}" + "x" * 9000 + "\n", "frank:secret-plain-text\n"]
    result = run("--user-file", write(tmp_path, "users", "".join(lines)))
    assert result.returncode == 1
    for secret in HASHES[:4] + ["secret-plain-text", "typo"]:
        assert secret not in result.stdout


def test_quiet_prints_nothing(tmp_path):
    result = run("--quiet", "--public-file", write(tmp_path, "public", "alice\r\n"))
    assert (result.returncode, result.stdout, result.stderr) == (1, "", "")
    result = run("-q", "--public-file", write(tmp_path, "clean", "alice\n"))
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


@pytest.mark.parametrize("args, words", [
    ((), "name at least one file"),
    (("--server-user", "no-such-account-here", "-p", "/dev/null"), "no such account"),
    (("--httpd", "2.0", "-p", "/dev/null"), "invalid choice"),
])
def test_usage_errors(args, words):
    result = run(*args)
    assert result.returncode == 2
    assert words in result.stderr


@pytest.mark.parametrize("content, server, words", [
    # 2.2 reads two backslashes at the end as one and joins nothing; 2.4 joins the next line.
    ("staff: alice\\\\\nadmins: bob\n", "2.4", "line 2 is read as more members"),
    ("staff: alice\\\\\nadmins: bob\n", "2.2", None),
])
def test_the_readers_of_both_servers(tmp_path, content, server, words):
    result = run("--httpd", server, "--group-file", write(tmp_path, "groups", content))
    if words is None:
        assert result.returncode == 0, result.stdout
    else:
        assert words in result.stdout
