import pytest

from harness import Httpd


@pytest.fixture
def httpd():
    """Factory: httpd(body, **options) starts a server and stops it after the test."""
    servers = []

    def start(body="", **options):
        server = Httpd(body, **options)
        servers.append(server)
        return server.start()

    yield start
    for server in servers:
        server.cleanup()


@pytest.fixture
def httpd_config():
    """Factory for servers that are only configuration-checked, never started."""
    servers = []

    def make(body="", **options):
        server = Httpd(body, **options)
        servers.append(server)
        return server

    yield make
    for server in servers:
        server.cleanup()
