"""How often the server opens a file, seen by the kernel (inotify): the user file is read
anew for every password check, so its opens count the checks whatever the hash costs."""
import ctypes
import os
import struct

_libc = ctypes.CDLL(None, use_errno=True)
_IN_OPEN = 0x20
# Closes are watched too: the kernel merges an event into an unread one just like it, so a
# run of opens alone would be reported as one.
_IN_CLOSE_NOWRITE = 0x10
_EVENT = struct.Struct("iIII")


class FileOpens:
    def __init__(self, path):
        self._fd = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0 or _libc.inotify_add_watch(self._fd, str(path).encode(),
                                                   _IN_OPEN | _IN_CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), f"cannot watch {path}")

    def count(self):
        """The opens since the last call."""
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
                opens += bool(mask & _IN_OPEN)

    def close(self):
        os.close(self._fd)
