import pytest

from harness import APACHE, MODULES, SERVER_NAME, Httpd


def pytest_report_header(config):
    return f"server under test: {SERVER_NAME} ({APACHE}); modules: {MODULES}"


def _servers(start):
    servers = []

    def make(body="", **options):
        server = Httpd(body, **options)
        servers.append(server)
        return server.start() if start else server

    return servers, make


@pytest.fixture
def httpd():
    """Factory: httpd(body, **options) starts a server and stops it after the test."""
    servers, make = _servers(start=True)
    yield make
    for server in servers:
        server.cleanup()


@pytest.fixture
def httpd_config():
    """Factory for servers that are only written (and maybe started by the test itself)."""
    servers, make = _servers(start=False)
    yield make
    for server in servers:
        server.cleanup()
