import shutil

import pytest

from demo_site import start_demo


@pytest.fixture(scope="session")
def demo():
    """One demo for the tests that only read from it; stopped (and removed) at the end."""
    running = start_demo()
    yield running
    running.stop()
    shutil.rmtree(running.site.parent, ignore_errors=True)
