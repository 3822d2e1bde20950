#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/seeds/<piece>/) from the cases of the
unit and end-to-end tests, in each target's input layout. Run it again after changing a
layout or a test table; the utf8_to_wide_path seeds and regression inputs (files named
regression-*) are kept as they are."""
import base64
import hashlib
import pathlib
import re
import struct

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"


def b64(data):
    return base64.b64encode(data if isinstance(data, bytes) else data.encode()).decode()


def basic(user, password):
    raw = user if isinstance(user, bytes) else user.encode()
    return "Basic " + b64(raw + b":" + password.encode())


# tests/httpd/test_credentials.py, test_authenticate.py, test_names_and_schemes.py
CREDENTIALS = [
    "Basic " + b64(b"alice:secret"), "basic " + b64(b"alice:secret"), "BaSiC " + b64(b"alice:secret"),
    "Basic  \t \t" + b64(b"alice:secret"), "Basic " + b64(b"alice:pa:ss:"), "Basic " + b64(b"alice"),
    "Basic " + b64(b":secret"), "Basic " + b64(b"::"), "Basic !!!!", "Basic", "Basic " + b64(b"dom\\al ice:x"),
    "Basic " + b64(b"admin\x00x:pw"), "Basic " + b64(b"bob:pw\x00"), "Basic " + b64(b"\x00"),
    "MLSO " + b64(b"carol"), "mlso \t" + b64(b"carol") + ":" + "0" * 32, "MLSO " + b64(b"carol") + ":" + b64(b"x"),
    "MLSO :" + "0" * 32, "MLSO " + b64(b"carol\x00x") + ":" + "0" * 32, "MLSO !!!!:" + "0" * 32,
    "MLSO " + b64("ü") + ":" + "f" * 32, "Negotiate abc",
    basic("guest\r\nX-Injected: 1", "x"), basic("gu\nest", "x"), basic(b"\xff\x00\x01", "x"),
    basic("gu\x1best", "x"), basic("gu\x7fest", "x"), basic("gu\test", "x"),
]

# tests/httpd/test_cookie.py, test_public_file.py, test_authenticate.py, test_names_and_schemes.py
COOKIES = [
    "lmuser=alice", "a=1; lmuser=alice; b=2", "theme=dark;lmuser=alice", "xlmuser=alice",
    "lmuser=alice; lmuser=mallory", "lmuser= alice", "lmuser=frank", "lmuser=Alice", "lmuser=", "other=alice",
    "lmuser=" + "n" * 1500, "lmuser=\x01\x02\x1b[31m", "lmuser=guest\xff\xfe; lmuser=x; lmuser=y",
    "lmuser=gu;est", "lmuser=sp ace", "lmuser=alice; sid=SECRET", 'lmuser="q"', "lmuser=a,b", "lmuser=dom\\bob",
]

# tests/httpd/test_authenticate.py, test_request_line_suffix.py, test_names_and_schemes.py
REQUEST_LINES = [
    "GET /suffix/page.html$guest HTTP/1.1", "GET /suffix/page.html$mallory HTTP/1.1",
    "GET /suffix/a$b$guest HTTP/1.1", "GET /suffix/" + "$" * 50 + "guest HTTP/1.1",
    "GET /suffix/page.html?x=$guest HTTP/1.1", "GET /suffix/p$guest?x=1 HTTP/1.1",
    "GET /suffix/page.html$ HTTP/1.1", "GET /suffix/page.html$guest", "GET /plain/a$b.txt HTTP/1.1",
    "GET /plain/a.txt$b HTTP/1.1", "GET /docs/page.html?$top=5 HTTP/1.1",
    "GET /docs/page.html?a=1&$filter=x$y HTTP/1.1", "GET /docs/secret.txt$guest HTTP/1.1",
    "GET /suffix/page.html$" + "g" * 600 + " HTTP/1.1", "GET /suffix/page.html$gu\x01est HTTP/1.1",
    "GET /suffix/page.html$\xff\xfe HTTP/1.1", "GET /basic/page$gu\x7fest HTTP/1.1",
    "GET http://127.0.0.1:9/x$guest HTTP/1.1", "GET  /two-spaces$guest HTTP/1.1", "$guest",
]

# tests/unit/module/token_search_test.cpp and tests/httpd/test_mlso_token.py:
# (tolerance, mode, made_at, now, start, secret, digest text for mode 0)
NOW = 1700000000
TOKENS = [
    (5, 0, 0, NOW, 0, b"s3cret", b"0123456789abcdef0123456789abcdef"),
    (5, 0, 0, NOW, 3, b"s3cret", b"0" * 31),
    (5, 0, 0, NOW, 0, b"s3cret", b"g" * 32),
    (0, 0, 0, NOW, 3, b"s3cret", b"-" * 32),
    (1, 1, 0, NOW, 3, b"s3cret", b""),
    (2, 1, 2, NOW, -7, b"s3cret", b""),
    (5, 1, -2, NOW, 0, b"s3cret", b""),
    (5, 2, -2, NOW, 0, b"s3cret", b""),
    (5, 3, -2, NOW, 0, b"s3cret", b""),
    (5, 1, 6, NOW, 0, b"s3cret", b""),         # one second outside the window
    (5, 1, -6, NOW, 0, b"s3cret", b""),
    (0, 1, 1, NOW, 0, b"s3cret", b""),
    (-1, 1, 0, NOW, 0, b"s3cret", b""),        # a negative tolerance accepts nothing
    (5, 1, 1, 0xFFFFFFFF, 0, b"s3cret", b""),  # "0" follows 4294967295
    (5, 1, -1, 0, 0, b"s3cret", b""),
    (5, 1, 0, (1 << 32) + 100, 0, b"s3cret", b""),
    (5, 1, 1, NOW, 0, bytes(range(1, 256)), b""),
    (5, 1, 1, NOW, 0, b"", b""),
    (5, 1, 3, NOW, 2147483647, b"s3cret", b""),
    (5, 1, -5, NOW, -2147483648, b"s3cret", b""),
    (7, 1, 7, -1, 0, "pass phrase with ü and ✓".encode(), b""),
]


def token_input(tolerance, mode, made_at, now, start, secret, digest):
    head = bytes([tolerance + 1, mode, made_at + tolerance + 3])
    return head + struct.pack("<qi", now, start) + secret + b"\x00" + digest


# tests/httpd/test_group_file.py: (line as the server's reader hands it over, user)
GROUP_LINES = [
    ("admins: alice,bob;carol", "alice"), ("admins: alice,bob;carol", "carol"), ("admins: alice, bob", "bob"),
    ("admins: alice,,bob", "bob"), ("admins: ;bob", "bob"), ("admins: ;bob carol", "carol"),
    ("admins: Alice", "alice"), ("staff : alice", "alice"), ("admins::alice", "alice"),
    ("admins alice", "alice"), ("admins:", "alice"), ("# admins: alice", "alice"),
    ("admins: \"alice,bob\" 'carol;dave'", "bob"), ("admins: \"alice,bob\" 'carol;dave'", "dave"),
    ("admins: 'alice bob'", "alice"), ("admins: 'alice bob, carol'", "bob"), ("admins: 'alice bob'", "ob"),
    ("admins: 'alice bob'", "alice bob"), ('admins: x"a,b"y', 'x"a,b"y'), ('admins: x"a,b"y', "b"),
    ("admins: DOM\\alice", "DOM\\alice"), ("admins: DOM\\\\alice", "DOM\\alice"),
    ("admins: DOM\\\\alice", "DOM\\\\alice"), ("admins: 'DOM\\\\alice'", "DOM\\alice"),
    ("admins: 'DOM\\alice'", "DOM\\alice"), ('admins: "a\\"b"', 'a"b'), ("admins: x\\y\\\\z", "x\\y\\z"),
    ("admins: 'bob, DOM\\\\carol'", "DOM\\carol"), ("admins: 'bob, DOM\\\\carol'", "bob"),
    ("admins: \xff\xfe\x01\x7f alice", "alice"), ("admins: 'it''s'", "it's"), ("g: \"'\" '\"'", "'"),
]

# tests/httpd/test_public_file.py, test_cookie.py, test_names_and_schemes.py
PUBLIC_FILES = [
    ("alice\nLUMORADMIN\nlumoradmin\ndave \nStaff\nann smith\nx;y\n\nnul\x00byte\n" + "p" * 1023 + "q\n\n"),
    "bob\r\ncarol\r\nStaff\r\nlast",
    "alice\nbob\nann smith\nx;y\nStaff\ncr\r\n",
    "guest\ngu\rest\ngu\x1best\ngu\x7fest\ngu\test\ngu;est\nsp ace\n",
    "p" * 1023 + "\n" + "r" * 2046 + "\n" + "s" * 1024,
]

# tests/unit/nt_logon/utf16_text_test.cpp and linux_accounts.json: (room, text bytes), the
# bytes read as UTF-8 and, two at a time, as UTF-16LE.
UTF16_TEXTS = [
    (16, b"alice"), (16, "jürgen".encode()), (16, b"\xe2\x82\xac"), (16, b"\xf0\x9f\x98\x80"),
    (16, b"\xc0\xaf"), (16, b"\xe0\x80\xaf"), (16, b"\xf0\x80\x80\xaf"), (16, b"\xed\xa0\x80"),
    (16, b"\xf4\x90\x80\x80"), (16, b"\xe2\x82"), (16, b"a\x80"), (16, b"j\xfcrgen"),
    (3, b"abcd"), (0, b"abc"), (3, "\u20ac".encode()), (16, "CORP\\erin".encode()),
    (8, "Jürgen Müller".encode()), (16, b"a\x00\xff"),
    (16, "a\ud800".encode("utf-16-le", "surrogatepass")), (16, "\U0001F600".encode("utf-16-le")),
    (16, "\udc00\ud800".encode("utf-16-le", "surrogatepass")), (16, "grüße".encode("utf-16-le")),
]


def name_of(index, text):
    slug = re.sub(r"[^A-Za-z0-9]+", "_", text)[:40].strip("_") or "empty"
    return f"{index:02d}-{slug}"


def write(piece, cases):
    folder = SEEDS / piece
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        if not old.name.startswith("regression-"):
            old.unlink()
    for index, (label, data) in enumerate(cases):
        (folder / name_of(index, label)).write_bytes(data)


def latin1(text):
    return text.encode("latin-1") if all(ord(c) < 256 for c in text) else text.encode()


def main():
    write("credentials", [(v, latin1(v)) for v in CREDENTIALS])
    write("user_cookie", [(v, latin1(v)) for v in COOKIES])
    write("request_line_suffix", [(v, latin1(v)) for v in REQUEST_LINES])
    write("token_search", [(f"t{t}_m{m}_at{a}_start{s}", token_input(t, m, a, n, s, k, d))
                           for t, m, a, n, s, k, d in TOKENS])
    write("group_line_probe", [(f"{u} in {line}", latin1(u) + b"\x00" + latin1(line)) for line, u in GROUP_LINES])
    write("public_file_lines", [(f[:30], latin1(f)) for f in PUBLIC_FILES])
    write("utf16_text", [(f"room{room}_{text.hex()}", bytes([room]) + text) for room, text in UTF16_TEXTS])
    # A digest text that matches (with the default suffix), so that mode 0 sees one too.
    digest = hashlib.md5(b"s3cret" + str(NOW).encode() + b"00000").hexdigest().encode()
    (SEEDS / "token_search" / "99-mode0-matching-digest").write_bytes(
        token_input(5, 0, 0, NOW, 0, b"s3cret", digest))


if __name__ == "__main__":
    main()
