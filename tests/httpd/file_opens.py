"""How often the server opens or reads a file, seen by the kernel (inotify): the user file is
opened for every password check while the module keeps no reading of it, so its opens count
the checks whatever the hash costs; a kept reading answers without reading the file at all."""
import ctypes
import os
import struct
import time

_libc = ctypes.CDLL(None, use_errno=True)
_IN_ACCESS = 0x01
_IN_OPEN = 0x20
# Closes are watched too: the kernel merges an event into an unread one just like it, so a
# run of opens alone would be reported as one.
_IN_CLOSE_NOWRITE = 0x10
_EVENT = struct.Struct("iIII")

# The module keeps a reading of a file only once the file's times lie further back than
# this (its clock's tick, or two seconds for times on a whole second, as FAT and ext3 keep).
FINE_TICK_NS = 100_000_000
COARSE_TICK_NS = 2_000_000_000


class FileOpens:
    """Counts the opens of a file (reads=True: the reads, which a kept reading makes none of)."""

    def __init__(self, path, reads=False):
        self.path = path
        self._fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        self._counted = _IN_ACCESS if reads else _IN_OPEN
        if self._fd < 0 or _libc.inotify_add_watch(self._fd, str(path).encode(),
                                                   self._counted | _IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), f"cannot watch {path}")

    def count(self):
        """The opens (or runs of reads) since the last call."""
        opens = 0
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return opens
            at = 0
            while at < len(data):
                _, mask, _, name_length = _EVENT.unpack_from(data, at)
                at += _EVENT.size + name_length
                opens += bool(mask & self._counted)

    def close(self):
        os.close(self._fd)


def make_fresh(path):
    """Gives the file the time of this moment: until it is older than the module trusts, every
    check reads it anew (a file changed in the tick of a reading could change again unseen)."""
    os.utime(path)


def wait_until_trusted(*paths):
    """Waits until the module may keep a reading of each file, as it does of a file that
    has not changed for a while."""
    for path in paths:
        info = os.stat(path)
        for t in (info.st_mtime_ns, info.st_ctime_ns):
            tick = COARSE_TICK_NS if t % 1_000_000_000 == 0 else FINE_TICK_NS
            left = t + tick - time.time_ns()
            if left >= 0:
                time.sleep(left / 1e9 + 0.01)
