"""Sign-on tokens for the end-to-end tests: the digest as the sign-on server computes it,
and the clocks that the server and the token's maker read."""
import ctypes
import functools
import hashlib
import math
import time

import pytest

from harness import BUILD, cmake_cache, register_secret


@functools.cache
def _suffix():
    """The digest suffix that the build under test was configured with."""
    suffix = cmake_cache("MOVARI_MLSO_SUFFIX")
    if suffix is None:
        raise RuntimeError(f"no MOVARI_MLSO_SUFFIX in {BUILD}/CMakeCache.txt")
    return suffix


def md5_token(secret, at):
    """The digest as the sign-on server computes it, with Python's own MD5."""
    data = secret if isinstance(secret, bytes) else secret.encode()
    return register_secret(hashlib.md5(data + str(at % 2**32).encode() + _suffix().encode()).hexdigest())


_libc = ctypes.CDLL(None)
_libc.time.restype = ctypes.c_long
_libc.time.argtypes = [ctypes.c_void_p]

# The server and the tool read the second from the C library's time(): on Linux the
# kernel's coarse clock, which lags the precise one by up to a timer tick; under wine,
# the precise clock. A try is judged only where both show the same second throughout.
TICK_MARGIN = 0.05


def clock():
    """The C library's time(): the clock that the server and the tool read on Linux."""
    return _libc.time(None)


def steady(send):
    """Runs send(now) until one try fell wholly inside one second of the precise clock, a
    tick's margin clear of both its edges, so that every clock the token's maker and the
    server may read showed `now` throughout. A try that came near an edge is repeated from
    just after the next one, never judged."""
    for _ in range(20):
        start = time.time()
        now = math.floor(start)
        if start - now >= TICK_MARGIN:
            result = send(now)
            if time.time() < now + 1 - TICK_MARGIN:
                return result
        time.sleep(max(0.0, math.floor(time.time()) + 1 + TICK_MARGIN - time.time()))
    pytest.fail("every try came within a tick of a second's edge")
