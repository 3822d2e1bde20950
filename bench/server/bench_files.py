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


def write_user_file(path, lines, hash_text):
    """`lines` lines, the benchmark's user on the last. Every line carries the same hash:
    only the last one is ever verified, and all have the length and form of a real one."""
    path = Path(path)
    with path.open("w") as f:
        for i in range(lines - 1):
            f.write(f"user{i:06d}:{hash_text}\n")
        f.write(f"{USER}:{hash_text}\n")
    path.chmod(0o644)
    return path


def write_group_file(path, lines):
    """`lines` group lines of five members each; the user is a member of the last group only."""
    path = Path(path)
    with path.open("w") as f:
        for i in range(lines - 1):
            members = " ".join(f"user{(i * 5 + k) % 1000000:06d}" for k in range(5))
            f.write(f"group{i:06d}: {members}\n")
        f.write(f"{GROUP}: member1 member2 member3 member4 {USER}\n")
    path.chmod(0o644)
    return path


def write_public_file(path, lines=10):
    """Public users, the cookie's user on the last line."""
    path = Path(path)
    with path.open("w") as f:
        for i in range(lines - 1):
            f.write(f"visitor{i:03d}\n")
        f.write(f"{PUBLIC_USER}\n")
    path.chmod(0o644)
    return path
