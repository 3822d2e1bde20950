#!/usr/bin/python3
"""movari-check-files: finds the lines of mod_auth_movari2's user, group and public-access
files that silently lock people out or let nobody in, and says what the module does with
each. The files are read the way the module reads them: the user and group files through a
model of the server's configuration-file reader (its 8,192-byte buffer, trimming,
continuation lines and NUL bytes, and the module's skipping of lines that do not fit), the
public-access file as raw bytes in pieces of 1,023. Files are only read, and no password
hash is ever printed."""

import argparse
import os
import pwd
import re
import stat
import sys
import warnings

try:
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        import crypt as _crypt
except ImportError:  # Python 3.13 dropped the module; hashes are then judged by their form
    _crypt = None

# The server's configuration-file reader fills a buffer of this size: a line fits with at
# most ROOM - 2 bytes before its line feed.
ROOM = 8192
# The public-access file is read in pieces of at most this many bytes.
PUBLIC_PIECE = 1023
ADMINISTRATOR = b"lumoradmin"
BOM = b"\xef\xbb\xbf"
SPACE = b" \t\n\v\f\r"  # what the server's apr_isspace() takes for white space


class Finding:
    def __init__(self, path, line, text):
        self.path = path
        self.line = line
        self.text = text

    def __str__(self):
        where = self.path if self.line is None else f"{self.path}:{self.line}"
        return f"{where}: {self.text}"


def show(name):
    """A name as the admin would type it, quoted, with every unprintable character spelled
    out (bytes that are not UTF-8 as \\xNN)."""
    try:
        text = name.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    out = []
    for char in (text if text is not None else [chr(b) for b in name]):
        code = ord(char)
        if char in "\\\"":
            out.append("\\" + char)
        elif text is None and code >= 0x7F or code < 0x20 or code == 0x7F:
            out.append({0x09: "\\t", 0x0D: "\\r", 0x0A: "\\n"}.get(code, f"\\x{code:02x}"))
        elif not char.isprintable():
            out.append(f"\\u{code:04x}")
        else:
            out.append(char)
    return '"' + "".join(out) + '"'


def shorten(name, room=60):
    return name if len(name) <= room else name[:room] + b"..."


# ---- the server's configuration-file reader -------------------------------------------------

class _Chunks:
    """The file as apr_file_gets() hands it out: up to and including the next line feed, at
    most room - 1 bytes a call. Counts, as the module does, the chunks that ended a line."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.lines_ended = 0
        self.ended = True

    def gets(self, room):
        if self.pos >= len(self.data):
            self.ended = True
            self.lines_ended += 1
            return None
        limit = room - 1
        feed = self.data.find(b"\n", self.pos, self.pos + limit)
        end = feed + 1 if feed >= 0 else min(len(self.data), self.pos + limit)
        chunk = self.data[self.pos:end]
        self.pos = end
        self.ended = len(chunk) < limit or chunk.endswith(b"\n")
        if self.ended:
            self.lines_ended += 1
        return chunk


def _strlen(buf, start):
    nul = buf.find(b"\0", start)
    return (len(buf) if nul < 0 else nul) - start


class _Line:
    def __init__(self, status, text=b"", joined=0, cut_at_nul=False):
        self.status = status  # "ok", "eof" or "nospace"
        self.text = text
        self.joined = joined  # physical lines appended by continuation
        self.cut_at_nul = cut_at_nul


def _getline(chunks, server):
    """One call of ap_cfg_getline() into the reader's buffer, before trimming."""
    buf = bytearray()
    pos = 0        # where the next chunk goes (the start of the current piece)
    room = ROOM
    joined = 0
    while True:
        chunk = chunks.gets(room)
        if chunk is None:
            # 2.4 keeps what a continuation gathered before the end of the file; 2.2 drops it.
            if pos != 0 and server == "2.4":
                return _Line("ok", bytes(buf[:pos]), joined)
            return _Line("eof")
        del buf[pos:]
        buf += chunk
        length = _strlen(buf, pos)
        cut = length < len(chunk)
        end = cp = pos + length
        low = 0 if server == "2.4" else pos  # 2.2 looks back only within the piece
        if cp > low and buf[cp - 1] == 0x0A:
            cp -= 1
            if cp > low and buf[cp - 1] == 0x0D:
                cp -= 1
            if cp > low and buf[cp - 1] == 0x5C:
                cp -= 1
                if server == "2.2" and cp > low and buf[cp - 1] == 0x5C:
                    del buf[cp]  # an escaped backslash: one is dropped, no continuation
                    end -= 1
                else:
                    room -= cp - pos
                    pos = cp
                    joined += 1
                    continue
        elif server == "2.4" and cp >= ROOM - 1:
            return _Line("nospace", bytes(buf[:end]), joined, cut)
        return _Line("ok", bytes(buf[:end]), joined, cut)


def config_lines(data, server="2.4"):
    """The lines the module acts on, as (kind, physical line, text, details): kind "line"
    for a trimmed line (details: lines joined to it, whether a NUL byte cut it), "long" for
    one that does not fit and is skipped (details: the line the module's log names)."""
    chunks = _Chunks(data)
    in_long_line = False
    while True:
        first = chunks.lines_ended + 1
        line = _getline(chunks, server)
        too_long = line.status == "nospace" or (line.status == "ok" and not chunks.ended)
        if line.status == "eof":
            return
        if in_long_line or too_long:
            if not in_long_line:
                yield "long", first, line.text, chunks.lines_ended + 1
            in_long_line = not chunks.ended
            continue
        yield "line", first, line.text.strip(SPACE), (line.joined, line.cut_at_nul)


# ---- checks shared by the reader's files ----------------------------------------------------

# The module reads no file above this size, and none that the kernel makes as it is read:
# those claim a size that says nothing (/proc/self/pagemap is empty to stat, and endless).
SIZE_LIMIT = 64 << 20
KERNEL_FILE_SYSTEMS = ("proc", "sysfs")


def file_system_type(info):
    """The type of the file system that holds a file, from this process's mount table; None
    when it cannot be told."""
    device = f"{os.major(info.st_dev)}:{os.minor(info.st_dev)}"
    try:
        with open("/proc/self/mountinfo", encoding="utf-8", errors="replace") as table:
            for line in table:
                fields = line.split()
                if len(fields) > 2 and fields[2] == device and "-" in fields:
                    return fields[fields.index("-") + 1]
    except OSError:
        pass
    return None


def check_regular(path, consequence, findings):
    """The file must exist, be readable and be a regular file, as the module opens it."""
    try:
        info = os.stat(path)
    except OSError as error:
        findings.append(Finding(path, None, f"cannot be read ({error.strerror}): {consequence}"))
        return False
    if not stat.S_ISREG(info.st_mode) and path != "/dev/null":
        what = "a directory" if stat.S_ISDIR(info.st_mode) else "not a regular file"
        findings.append(Finding(path, None, f"is {what}: {consequence}"))
        return False
    if stat.S_ISREG(info.st_mode) and file_system_type(info) in KERNEL_FILE_SYSTEMS:
        findings.append(Finding(path, None, f"is a file the kernel makes as it is read (/proc, /sys), which "
                                            f"the module counts as missing: {consequence}"))
        return False
    if info.st_size > SIZE_LIMIT:
        findings.append(Finding(path, None, f"is larger than the 64 MiB the module reads: {consequence}"))
        return False
    if not os.access(path, os.R_OK):
        findings.append(Finding(path, None, f"cannot be read (permission denied): {consequence}"))
        return False
    return True


def _may(info, uid, gids, bit_owner, bit_group, bit_other):
    if uid == 0:
        return True
    if info.st_uid == uid:
        return bool(info.st_mode & bit_owner)
    if info.st_gid in gids:
        return bool(info.st_mode & bit_group)
    return bool(info.st_mode & bit_other)


def check_server_user(path, account, consequence, findings):
    """Whether the server's workers, running as account, can reach and read the file (by
    the permission bits of the file and of every folder above it; ACLs are not read)."""
    entry = pwd.getpwnam(account)
    gids = set(os.getgrouplist(account, entry.pw_gid))
    real = os.path.realpath(path)
    folder = os.path.dirname(real)
    while True:
        try:
            info = os.stat(folder)
        except OSError:
            break
        if not _may(info, entry.pw_uid, gids, stat.S_IXUSR, stat.S_IXGRP, stat.S_IXOTH):
            findings.append(Finding(path, None, f"{account} cannot enter {folder}: {consequence}"))
            return
        if folder == "/":
            break
        folder = os.path.dirname(folder)
    try:
        info = os.stat(real)
    except OSError:
        return
    if not _may(info, entry.pw_uid, gids, stat.S_IRUSR, stat.S_IRGRP, stat.S_IROTH):
        findings.append(Finding(path, None, f"{account} cannot read it: {consequence}"))


def check_reader_line(path, number, details, what_is_lost, findings):
    joined, cut_at_nul = details
    if joined:
        following = f"line {number + 1} is" if joined == 1 else f"lines {number + 1} to {number + joined} are"
        findings.append(Finding(path, number, f"ends with a backslash, so the reader appends the next line to it: "
                                              f"{following} {what_is_lost}"))
    if cut_at_nul:
        findings.append(Finding(path, number, "holds a NUL byte: the reader ends the line there and drops the rest"))


def long_line(path, number, logged, what, findings):
    note = "" if logged == number else f" (the error log names line {logged})"
    findings.append(Finding(path, number, f"does not fit in the reader's {ROOM - 1} bytes{note}: the module skips "
                                          f"the whole line and logs that it does; {what}"))


def check_bom(path, data, findings):
    if data.startswith(BOM):
        findings.append(Finding(path, 1, "starts with a UTF-8 byte order mark, which the module reads as the "
                                         "first bytes of the line's name: that name matches no one"))


# ---- the user password file -----------------------------------------------------------------

_APR_FORMS = [
    re.compile(rb"\$apr1\$[^$]{0,8}\$[./0-9A-Za-z]{22}"),
    re.compile(rb"\$2[ay]\$[0-9]{2}\$[./0-9A-Za-z]{53}"),
    re.compile(rb"\{SHA\}[A-Za-z0-9+/]{27}="),
]
_CRYPT_FORM = re.compile(rb"\$[0-9a-z]+\$[^:]+|[./0-9A-Za-z]{13}|_[./0-9A-Za-z]{19}")


def hash_can_match(hash_field):
    """Whether some password can match the stored hash on this system: APR's own forms, or
    one the system's crypt() produces in exactly this shape. A plain-text password never
    matches here (APR compares plain text only on Windows)."""
    if hash_field.startswith(b"$apr1$") or hash_field[:4] in (b"$2a$", b"$2y$") or hash_field.startswith(b"{SHA}"):
        return any(form.fullmatch(hash_field) for form in _APR_FORMS)
    if _crypt is None:
        return bool(_CRYPT_FORM.fullmatch(hash_field))
    try:
        text = hash_field.decode("ascii")
    except UnicodeDecodeError:
        return False
    sample = _crypt.crypt("movari-check-files", text)
    if sample is None or len(sample) != len(text) or sample.startswith("*"):
        return False
    setting = text[:text.rfind("$") + 1] if text.startswith("$") else text[:2]
    return sample.startswith(setting)


def read_user_file(path, data, server, findings):
    """Checks the user file; returns its names with the line of each (first line wins)."""
    names = {}
    for kind, number, text, details in config_lines(data, server):
        name = text.split(b":", 1)[0]
        if kind == "long":
            long_line(path, number, details, f"{show(shorten(name))} cannot sign in by the file", findings)
            continue
        if text[:1] == b"#" or not text:
            check_reader_line(path, number, details, "read as part of this comment, never as an account", findings)
            continue
        check_reader_line(path, number, details,
                          "read as part of this account's password field, never as an account", findings)
        hash_field = text[len(name):].lstrip(b":").split(b":", 1)[0]
        if not name:
            findings.append(Finding(path, number, "has no user name before its colon: the line matches no one"))
            continue
        if name in names:
            findings.append(Finding(path, number, f"is a second line for {show(name)} (the first is line "
                                                  f"{names[name]}): the module reads only the first"))
            continue
        names[name] = number
        if name[-1:] in (b" ", b"\t"):
            findings.append(Finding(path, number, f"the user name {show(name)} ends with white space, which belongs "
                                                  f"to the name: a user typing it without matches no line"))
        if not hash_field:
            findings.append(Finding(path, number, f"{show(name)} has no password hash: no password matches it, and "
                                                  f"the module goes on to the system logon for this user"))
        elif not hash_can_match(hash_field):
            findings.append(Finding(path, number, f"the password field of {show(name)} is not a hash this server "
                                                  f"can check (plain text, cut short, or text after it): no password "
                                                  f"matches it, and the module goes on to the system logon"))
    return names


# ---- the group file -------------------------------------------------------------------------

def _getword_conf(rest):
    """ap_getword_conf(): the next white-space separated word, quotes taken off."""
    i = 0
    while i < len(rest) and rest[i] in SPACE:
        i += 1
    if i == len(rest):
        return b"", b""
    quote = rest[i]
    if quote in b"\"'":
        end = i + 1
        while end < len(rest) and rest[end] != quote:
            end += 2 if rest[end] == 0x5C and end + 1 < len(rest) and rest[end + 1] in (quote, 0x5C) else 1
        body, escaped = rest[i + 1:end], (quote, 0x5C)
        if end < len(rest):
            end += 1
    else:
        end = i
        while end < len(rest) and rest[end] not in SPACE:
            end += 1
        body, escaped = rest[i:end], (0x5C,)
    word = bytearray()
    k = 0
    while k < len(body):
        if body[k] == 0x5C and k + 1 < len(body) and body[k + 1] in escaped:
            k += 1
        word.append(body[k])
        k += 1
    while end < len(rest) and rest[end] in SPACE:
        end += 1
    return bytes(word), rest[end:]


def _get_token(rest):
    """ap_get_token() without white space in a name: a double-quoted stretch stays inside."""
    i = 0
    while i < len(rest) and rest[i] in SPACE:
        i += 1
    start = i
    while i < len(rest) and rest[i] not in SPACE and rest[i] not in b",;":
        i += 1
        if rest[i - 1] == 0x22:
            while i < len(rest):
                i += 1
                if rest[i - 1] == 0x22:
                    break
    token = rest[start:i]
    while i < len(rest) and rest[i] in SPACE:
        i += 1
    return token, rest[i:]


def word_members(word):
    """The names the module reads from one member word, in order, and what is left of the
    word where it stops reading (after a separator at the start, or two in a row)."""
    names = []
    rest = word
    while True:
        name, after = _get_token(rest)
        if not name:
            return names, rest
        names.append(name)
        rest = after[1:] if after[:1] in (b",", b";") else after


def group_line(text):
    """The group name and its member words (each with the names the module reads)."""
    group = text.split(b":", 1)[0]
    rest = text[len(group):].lstrip(b":")
    words = []
    while rest:
        word, rest = _getword_conf(rest)
        words.append((word, *word_members(word)))
    return group, words, b":" in text


def listing(names):
    return ", ".join(show(name) for name in names)


def are(names):
    return "is" if len(names) == 1 else "are"


def read_group_file(path, data, server, findings):
    """Checks the group file; returns the member names with the line of each first mention."""
    members = {}
    for kind, number, text, details in config_lines(data, server):
        if kind == "long":
            group = text.split(b":", 1)[0]
            long_line(path, number, details, f"no one on it is a member of {show(shorten(group))} by it", findings)
            continue
        if text[:1] == b"#" or not text:
            check_reader_line(path, number, details, "read as part of this comment, never as a group line",
                              findings)
            continue
        check_reader_line(path, number, details, "read as more members of this line's group", findings)
        group, words, has_colon = group_line(text)
        if not has_colon:
            findings.append(Finding(path, number, f"has no colon: it names a group {show(shorten(group))} "
                                                  f"without members"))
            continue
        if not group:
            findings.append(Finding(path, number, "has no group name before its colon: no require line finds "
                                                  "its members"))
        elif group[-1:] in (b" ", b"\t"):
            findings.append(Finding(path, number, f"the group name {show(group)} ends with white space, which "
                                                  f"belongs to the name: a require line naming "
                                                  f"{show(group.rstrip(SPACE))} does not find it"))
        after_hash = False
        for word, names, unread in words:
            if after_hash and names:
                findings.append(Finding(path, number, f"{listing(names)} after \"#\" {are(names)} still "
                                                      f"{'a member' if len(names) == 1 else 'members'}: a comment "
                                                      f"starts only at the beginning of a line"))
            if word.startswith(b"#"):
                after_hash = True
                continue
            lost = [piece for piece in re.split(rb"[,;\s]+", unread) if piece]
            if lost:
                findings.append(Finding(path, number, f"{listing(lost)} in {show(word)} {are(lost)} never read: "
                                                      f"after a separator at the start of a word, or two in a row, "
                                                      f"the module reads no further names of that word"))
            for name in names:
                if b'"' in name:
                    findings.append(Finding(path, number, f"the member {show(name)} holds double quotes, which "
                                                          f"are part of the name"))
                members.setdefault(name, number)
    return members


# ---- the public-access file -----------------------------------------------------------------

def public_lines(data):
    """The public-access file as the module reads it: (physical line, piece) for every
    non-empty piece, the line feed taken off, nothing else."""
    number = 1
    pos = 0
    while pos < len(data):
        feed = data.find(b"\n", pos, pos + PUBLIC_PIECE + 1)
        if feed >= 0:
            piece, pos = data[pos:feed], feed + 1
            yield number, piece, False
            number += 1
        else:
            end = min(len(data), pos + PUBLIC_PIECE)
            piece, pos = data[pos:end], end
            # A piece that fills the room without a line feed: the line goes on.
            yield number, piece, end < len(data) and data[end:end + 1] != b""


def read_public_file(path, data, findings):
    entries = {}
    long_lines = set()
    for number, piece, goes_on in public_lines(data):
        if goes_on or number in long_lines:
            if number not in long_lines:
                long_lines.add(number)
                findings.append(Finding(path, number, f"is longer than {PUBLIC_PIECE} bytes: the module compares it "
                                                      f"in pieces of {PUBLIC_PIECE}, each as a name of its own, so "
                                                      f"the whole never matches and a piece may match someone else"))
            continue
        if not piece.strip(SPACE):
            continue  # names no one, as intended
        if piece.endswith(b"\r"):
            findings.append(Finding(path, number, f"ends with a carriage return (CR LF line ends): the module keeps "
                                                  f"it, so {show(shorten(piece))} matches no user and no group"))
        elif piece.strip(b" \t") != piece:
            findings.append(Finding(path, number, f"{show(shorten(piece))} has spaces or tabs around the name, which "
                                                  f"the module keeps: it matches no user and no group"))
        if b"\0" in piece:
            findings.append(Finding(path, number, "holds a NUL byte: the line matches no user and no group"))
        if piece == ADMINISTRATOR:
            findings.append(Finding(path, number, "lists \"lumoradmin\", which is never public: that account "
                                                  "always needs its password"))
        entries.setdefault(piece, number)
    return entries


# ---- names shared between the files ---------------------------------------------------------

def _fold(name):
    return name.translate(bytes.maketrans(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz"))


def check_spelling(path, names, users, users_path, why, findings):
    """Names that the user file spells with other letter case: user names compare exactly."""
    folded = {}
    for user in users:
        folded.setdefault(_fold(user), user)
    for name, number in names.items():
        user = folded.get(_fold(name))
        if user is not None and name not in users:
            findings.append(Finding(path, number, f"{show(name)} is spelled {show(user)} in {users_path}: user names "
                                                  f"compare with their letter case, so {why}"))


# ---- a file given as the wrong kind ---------------------------------------------------------

_MEMBER_LIST = re.compile(rb"[\s,;]")


def _hash_form(field):
    """Whether a user-file field is unmistakably a password hash: a "$id$" or "{SHA}" form."""
    return (field.startswith(b"$") or field.startswith(b"{SHA}")) and hash_can_match(field)


def kind_of(data):
    """What the file's lines look like: "user" (every line a name and a password hash),
    "group" (every line a group, a colon and members, none a hash), "public" (no line with a
    colon), or None when they do not tell."""
    lines = [line.strip(SPACE) for line in data.split(b"\n")]
    lines = [line for line in lines if line and not line.startswith(b"#")]
    if not lines:
        return None
    if not any(b":" in line for line in lines):
        return "public"
    if not all(b":" in line for line in lines):
        return None
    fields = [line.split(b":", 1)[1].lstrip(b":").split(b":", 1)[0] for line in lines]
    if all(field and not _MEMBER_LIST.search(field) for field in fields) and any(map(_hash_form, fields)):
        return "user"
    members = [line.split(b":", 1)[1] for line in lines]
    if any(_MEMBER_LIST.search(m) for m in members) and not any(
            _hash_form(word) for m in members for word in re.split(rb"[\s,;]+", m)):
        return "group"
    return None


LOOKS = {"user": "every line a name and a password hash", "group": "lines that list members after a colon",
         "public": "no line with a colon"}
WRONG_KIND = {
    ("user", "group"): "the module would read each user as a group whose only member is a hash",
    ("user", "public"): "the module would compare whole lines, hashes included, with user names: nobody is public",
    ("group", "user"): "the module would take each member list for a password hash, which no password matches",
    ("group", "public"): "the module would compare whole lines with user names: nobody is public",
    ("public", "user"): "every name would be a user without a password hash: the file admits no one",
    ("public", "group"): "every name would be a group without members",
}
OPTIONS = {"user": "-u (MovariAuthUserFile)", "group": "-g (MovariAuthGroupFile)",
           "public": "-p (MovariAuthPublicFile)"}
NAMES = {"user": "a user file", "group": "a group file", "public": "a public-access file"}


def check_kind(path, data, kind, findings):
    """A file that looks like another kind of account file than the option that named it:
    reported, and its lines not checked further (which would only repeat it line by line,
    or show parts of its hashes)."""
    looks = kind_of(data)
    if looks is None or looks == kind:
        return True
    findings.append(Finding(path, None, f"looks like {NAMES[looks]} ({LOOKS[looks]}), not {NAMES[kind]}: "
                                        f"{WRONG_KIND[looks, kind]}; name it with {OPTIONS[looks]}"))
    return False


# ---- the command ----------------------------------------------------------------------------

CONSEQUENCES = {
    "user": "every password check against the file fails (the module logs \"Could not open password file\" "
            "each time) and goes on to the system logon",
    "group": "\"Require group\" lines are left to other modules (500 when there are none)",
    "public": "no one is public, and the module logs nothing",
}


def check(user_file=None, group_file=None, public_file=None, server="2.4", server_user=None):
    findings = []
    users = members = entries = None
    for kind, path in (("user", user_file), ("group", group_file), ("public", public_file)):
        if path is None:
            continue
        consequence = CONSEQUENCES[kind]
        if not check_regular(path, consequence, findings):
            continue
        if server_user is not None:
            check_server_user(path, server_user, consequence, findings)
        try:
            with open(path, "rb") as file:
                # As the module: no further than the size at the open.
                data = file.read(min(os.fstat(file.fileno()).st_size, SIZE_LIMIT))
        except OSError as error:
            findings.append(Finding(path, None, f"cannot be read ({error.strerror}): {consequence}"))
            continue
        if not check_kind(path, data, kind, findings):
            continue
        check_bom(path, data, findings)
        if kind == "user":
            users = read_user_file(path, data, server, findings)
        elif kind == "group":
            members = read_group_file(path, data, server, findings)
        else:
            entries = read_public_file(path, data, findings)
    if users is not None:
        if members is not None:
            check_spelling(group_file, members, users, user_file,
                           "the group does not list the user who signs in by that line", findings)
        if entries is not None:
            check_spelling(public_file, entries, users, user_file,
                           "only a user who types exactly that spelling is public", findings)
    order = [path for path in (user_file, group_file, public_file) if path is not None]
    findings.sort(key=lambda finding: (order.index(finding.path), finding.line or 0))
    return findings


# The build writes the project's version here in the copy it installs.
VERSION = "@PROJECT_VERSION@"


def version():
    return VERSION if not VERSION.startswith("@") else "(unreleased: run from the source tree)"


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="movari-check-files",
        description="Report the lines of mod_auth_movari2's account files that lock people out or let "
                    "nobody in, with what the module does with each. Exit status 0: nothing found; "
                    "1: something found; 2: wrong usage.")
    parser.add_argument("-u", "--user-file", metavar="FILE", help="the MovariAuthUserFile file")
    parser.add_argument("-g", "--group-file", metavar="FILE", help="the MovariAuthGroupFile file")
    parser.add_argument("-p", "--public-file", metavar="FILE", help="the MovariAuthPublicFile file")
    parser.add_argument("-s", "--server-user", metavar="ACCOUNT",
                        help="also check that this account (the server's User, www-data on Debian) can read them")
    parser.add_argument("--httpd", choices=("2.4", "2.2"), default="2.4",
                        help="the server whose file reader to follow (default 2.4)")
    parser.add_argument("-q", "--quiet", action="store_true", help="print nothing; only the exit status tells")
    parser.add_argument("--version", action="version", version=f"%(prog)s {version()}")
    args = parser.parse_args(argv)
    if args.server_user is not None:
        try:
            pwd.getpwnam(args.server_user)
        except KeyError:
            parser.error(f"no such account: {args.server_user}")
    if args.user_file is None and args.group_file is None and args.public_file is None:
        parser.error("name at least one file: --user-file, --group-file or --public-file")
    findings = check(args.user_file, args.group_file, args.public_file, args.httpd, args.server_user)
    if not args.quiet:
        for finding in findings:
            print(finding)
        if not findings:
            print("movari-check-files: no problems found")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
