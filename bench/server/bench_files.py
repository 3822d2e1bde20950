"""Account files for the benchmarks: user, group and public-access files of a given number
of lines with the user looked for on the last one, and the user-file hashes made by
Debian's htpasswd."""
import subprocess
from pathlib import Path

USER = "benchuser"
PASSWORD = "bench-password-1"
GROUP = "benchgroup"
PUBLIC_USER = "guest"
# A Windows account (the PAM and NSS wrappers answer for it), not listed in any user file.
WINDOWS_USER = "winbench"
WINDOWS_PASSWORD = "win-bench-password-1"


def htpasswd_hash(password, flag):
    """The hash htpasswd writes for password: flag -B (bcrypt) or -s (SHA1)."""
    out = subprocess.run(["htpasswd", "-n", "-i", flag, USER], input=password, capture_output=True,
                         text=True, check=True).stdout.strip()
    return out.partition(":")[2]


def _write(path, lines):
    """The lines, each ended by a line feed, readable by the server's workers."""
    path = Path(path)
    with path.open("w") as f:
        for line in lines:
            f.write(line + "\n")
    path.chmod(0o644)
    return path


def write_user_file(path, lines, hash_text):
    """`lines` lines, the benchmark's user on the last. Every line carries the same hash:
    only the last one is ever verified, and all have the length and form of a real one."""
    return _write(path, [f"user{i:06d}:{hash_text}" for i in range(lines - 1)] + [f"{USER}:{hash_text}"])


def write_group_file(path, lines):
    """`lines` group lines of five members each; the user is a member of the last group only."""
    groups = (f"group{i:06d}: " + " ".join(f"user{(i * 5 + k) % 1000000:06d}" for k in range(5))
              for i in range(lines - 1))
    return _write(path, [*groups, f"{GROUP}: member1 member2 member3 member4 {USER}"])


def write_public_file(path, lines=10):
    """Public users, the cookie's user on the last line."""
    return _write(path, [f"visitor{i:03d}" for i in range(lines - 1)] + [PUBLIC_USER])
